#!/usr/bin/python
# -*- coding: utf-8 -*-
# Copyright (C) 2026 the TALO developers

from __future__ import absolute_import, division, print_function

__metaclass__ = type

DOCUMENTATION = r'''
---
module: profile
short_description: Apply a TALO settings profile to a QUELDOR receipt printer
description:
  - Compares a network receipt printer's settings with a settings profile (a C(.talo.json) file
    such as C(talo-cli status save FILE.talo.json) writes) and, when any setting differs, writes
    the profile to the printer as C(talo-cli status set --profile) does.
  - Runs C(talo-cli) on the machine the task runs on, which must reach the printer; in a shop,
    the machine beside its printers, or the control node with a local connection
    (C(ansible_connection=local)).
  - Reports C(changed) only when the printer differed. After writing, the printer is read again;
    a printer that still differs fails the task.
  - A printer that cannot be reached, does not answer or refuses the profile fails the task with
    TALO's own message and the kind of failure.
version_added: 1.0.0
author:
  - the TALO developers (!UNKNOWN)
options:
  printer:
    description:
      - The printer's address, C(ADDR) or C(ADDR:PORT) (port 9100 unless given; C([::1]:9100)
        for IPv6), as C(talo-cli --host) takes it.
    type: str
    required: true
  profile:
    description:
      - Path of the settings profile (C(*.talo.json)) on the machine the task runs on.
      - Entries the profile leaves out are left as the printer has them.
    type: path
    required: true
attributes:
  check_mode:
    support: full
    description: Reads the printer and reports what would change; writes nothing to it.
  diff_mode:
    support: full
    description: The differing settings before (the printer's) and after (the profile's), in the profile's words.
notes:
  - The printer is identified before it is read, as TALO's C(Check Communication) does.
  - A double-byte font in the profile is downloaded only to a printer that does not have it already.
extends_documentation_fragment:
  - talo.printers.talo_cli
seealso:
  - module: talo.printers.health
  - module: talo.printers.info
'''

EXAMPLES = r'''
- name: Give the till printer the chain's standard settings
  talo.printers.profile:
    printer: 10.0.4.12:9100
    profile: /etc/talo/standard.talo.json

- name: Apply a profile to every printer of the shop, naming each by its name
  talo.printers.profile:
    printer: "{{ item.printer }}"
    profile: /etc/talo/standard.talo.json
    talo_cli: /usr/bin/talo-cli
  loop: "{{ talo_printers }}"
  loop_control:
    label: "{{ item.name | default(item.printer) }}"

- name: See which settings a printer holds otherwise, without writing (run with --check --diff)
  talo.printers.profile:
    printer: 192.168.1.50
    profile: /etc/talo/standard.talo.json
  check_mode: true
  register: drift
'''

RETURN = r'''
printer:
  description: The printer's address as TALO gives it (C(ADDR:PORT)).
  returned: when the printer was read
  type: str
  sample: 10.0.4.12:9100
drift:
  description:
    - The settings of the profile that the printer held otherwise when the task began; empty
      when it matched.
    - Each with C(setting) (the profile's key, C(switches.N.P) for a pin), C(name) (the setting
      in words), C(expected) (the profile's value) and C(found) (the printer's).
  returned: when the printer was read
  type: list
  elements: dict
  sample:
    - setting: codePage
      name: code page
      expected: PC858 (Euro)
      found: "PC437 (USA: Standard Europe)"
    - setting: switches.6.2
      name: switch 6 pin 2
      expected: 3times
      found: 1time
maker:
  description: The printer's maker, as it identified itself.
  returned: when the printer was read
  type: str
  sample: QUELDOR
model:
  description: The printer's model.
  returned: when the printer was read
  type: str
  sample: KVT-610RX
firmware:
  description: The printer's firmware version, as the text it gives.
  returned: when the printer was read
  type: str
  sample: "1.00"
language:
  description: The printer's language.
  returned: when the printer was read
  type: str
  sample: ENGLISH
msg:
  description: What happened, in words; on failure, TALO's message.
  returned: always
  type: str
  sample: 2 settings differ from the profile; set from the profile
error_kind:
  description:
    - On failure, the kind of failure as C(talo-cli --json) gives it as C(errorKind)
      (C(unreachable), C(no-answer), C(lost), C(not-supported), C(refused) or C(local)); null
      when talo-cli refused the task before reaching the printer (such as a profile it refuses).
  returned: failure
  type: str
  sample: unreachable
drift_after:
  description: The settings that still differed after the profile was written (the task then fails).
  returned: when the printer did not keep what was written
  type: list
  elements: dict
rc:
  description: talo-cli's exit status, on failure.
  returned: failure
  type: int
  sample: 3
'''

from ansible.module_utils.basic import AnsibleModule
from ansible_collections.talo.printers.plugins.module_utils import talo_cli

IDENTITY = ('maker', 'model', 'firmware', 'language')


def one_result(module, rc, results, err, printer, allowed_rcs):
    """The printer's result, or the task fails with talo-cli's message."""
    talo_cli.fail_without_results(module, rc, results, err, [printer])
    result = results[0]
    if not result.get('ok', False):
        module.fail_json(msg=result.get('error') or err or 'talo-cli failed without a message',
                         error_kind=result.get('errorKind'), rc=rc, printer=result.get('printer', printer))
    if rc not in allowed_rcs:
        module.fail_json(msg=err or 'talo-cli ended with exit status %d' % rc, rc=rc, error_kind=None,
                         printer=result.get('printer', printer))
    return result


def check(module, printer, profile):
    rc, results, err = talo_cli.run(module, ['status', 'check', '--profile=' + profile] + talo_cli.host_arguments([printer]))
    return one_result(module, rc, results, err, printer, (talo_cli.EXIT_OK, talo_cli.EXIT_ATTENTION))


def profile_words(drift, side):
    """The differing settings as a profile writes them: named settings under "settings", pins
    under "switches" by switch and pin."""
    words = {}
    for entry in drift:
        key = entry.get('setting', '')
        value = entry.get(side)
        parts = key.split('.')
        if len(parts) == 3 and parts[0] == 'switches':
            words.setdefault('switches', {}).setdefault(parts[1], {})[parts[2]] = value
        else:
            words.setdefault('settings', {})[key] = value
    return words


def main():
    module = AnsibleModule(
        argument_spec=dict(
            printer=dict(type='str', required=True),
            profile=dict(type='path', required=True),
            talo_cli=dict(type='path'),
        ),
        supports_check_mode=True,
    )
    printer = module.params['printer']
    profile = module.params['profile']

    before = check(module, printer, profile)
    drift = before.get('drift') or []
    result = dict(changed=bool(drift), printer=before.get('printer', printer), drift=drift)
    for key in IDENTITY:
        if key in before:
            result[key] = before[key]
    if drift and module._diff:
        result['diff'] = dict(before=profile_words(drift, 'found'), after=profile_words(drift, 'expected'),
                              before_header='%s (printer)' % result['printer'],
                              after_header='%s (profile)' % profile)

    if not drift:
        module.exit_json(msg='matches the profile', **result)
    count = '%d setting%s differ%s from the profile' % (len(drift), '' if len(drift) == 1 else 's',
                                                        's' if len(drift) == 1 else '')
    if module.check_mode:
        module.exit_json(msg='%s; check mode: nothing written' % count, **result)

    rc, results, err = talo_cli.run(module, ['status', 'set', '--profile=' + profile] + talo_cli.host_arguments([printer]))
    one_result(module, rc, results, err, printer, (talo_cli.EXIT_OK,))

    # A write the printer did not keep is no success.
    after = check(module, printer, profile)
    if after.get('drift'):
        result['drift_after'] = after['drift']
        module.fail_json(msg='the printer still differs from the profile after it was set', **result)
    module.exit_json(msg='%s; set from the profile' % count, **result)


if __name__ == '__main__':
    main()
