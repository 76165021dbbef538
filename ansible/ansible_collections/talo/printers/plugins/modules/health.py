#!/usr/bin/python
# -*- coding: utf-8 -*-
# Copyright (C) 2026 the TALO developers

from __future__ import absolute_import, division, print_function

__metaclass__ = type

DOCUMENTATION = r'''
---
module: health
short_description: Ask QUELDOR receipt printers whether they are ready, as facts
description:
  - Runs one health round of C(talo-cli health) over the printers given, on the machine the task
    runs on, and sets the fact C(talo_health) with each printer's answer.
  - The round sends the real-time status requests only (DLE EOT 1 to 4), no identification, no
    setting touched, nothing that disturbs a printer in use.
  - A printer that needs attention (paper out, cover open, ...) is no failure; the facts say what
    it needs. A printer that cannot be reached or answers as no supported printer fails the task
    with TALO's message, and so does one that does not report its status when I(require_status)
    is set.
  - Never reports C(changed).
version_added: 1.0.0
author:
  - the TALO developers (!UNKNOWN)
options:
  printer:
    description:
      - The printers' addresses, each C(ADDR) or C(ADDR:PORT) (port 9100 unless given), as
        C(talo-cli --host) takes them; one address or a list.
    type: list
    elements: str
    required: true
  require_status:
    description:
      - Fail for a printer that does not answer the status requests within a second (a hung
        printer), instead of reporting it as C(reported=false).
    type: bool
    default: false
attributes:
  check_mode:
    support: full
    description: The round only reads, so it runs in check mode too.
  diff_mode:
    support: none
    description: Nothing is changed, so there is nothing to show.
  facts:
    support: full
    description: Sets C(talo_health).
extends_documentation_fragment:
  - talo.printers.talo_cli
seealso:
  - module: talo.printers.info
  - module: talo.printers.profile
'''

EXAMPLES = r'''
- name: Ask the shop's printers how they are
  talo.printers.health:
    printer: "{{ talo_printers | map(attribute='printer') | list }}"
    require_status: true

- name: Name the printers that need someone
  ansible.builtin.debug:
    msg: "{{ item.key }}: {{ item.value.state }}"
  loop: "{{ talo_health | dict2items | selectattr('value.needsAttention') | list }}"

- name: One printer
  talo.printers.health:
    printer: 10.0.4.12:9100
  register: till
'''

RETURN = r'''
ansible_facts:
  description: The facts this module sets.
  returned: success
  type: complex
  contains:
    talo_health:
      description:
        - Each printer's answer by its address (C(ADDR:PORT)), as C(talo-cli health --json)
          prints it.
        - C(ok), C(reported) (false when it did not answer the status requests), C(ready),
          C(needsAttention), C(state) (in words), and C(conditions) with C(offLine),
          C(coverOpen), C(paperNearEnd), C(paperOut), C(feedButtonHeld), C(cutterError),
          C(unrecoverableError), C(recoverableError); C(name) when talo-cli knows one.
      returned: success
      type: dict
      sample:
        "10.0.4.12:9100":
          ok: true
          printer: "10.0.4.12:9100"
          reported: true
          ready: false
          needsAttention: true
          state: paper out
          conditions:
            offLine: true
            coverOpen: false
            paperNearEnd: false
            paperOut: true
            feedButtonHeld: false
            cutterError: false
            unrecoverableError: false
            recoverableError: false
needs_attention:
  description: The addresses of the printers that need attention.
  returned: success
  type: list
  elements: str
  sample: ["10.0.4.12:9100"]
printers:
  description: Each printer's answer by its address, as in C(talo_health); also on failure.
  returned: when talo-cli gave a result for the printers
  type: dict
failed_printers:
  description: The printers that failed, each with C(printer), C(error) (TALO's message) and C(errorKind).
  returned: failure
  type: list
  elements: dict
  sample:
    - printer: "10.0.4.13:9100"
      error: "The printer does not report its status: no answer to the real-time status requests within a second."
      errorKind: no-answer
msg:
  description: What happened, in words; on failure, TALO's message for each printer that failed.
  returned: always
  type: str
rc:
  description: talo-cli's exit status, on failure.
  returned: failure
  type: int
'''

from ansible.module_utils.basic import AnsibleModule
from ansible_collections.talo.printers.plugins.module_utils import talo_cli


def main():
    module = AnsibleModule(
        argument_spec=dict(
            printer=dict(type='list', elements='str', required=True),
            require_status=dict(type='bool', default=False),
            talo_cli=dict(type='path'),
        ),
        supports_check_mode=True,
    )
    extra = ['--require-status'] if module.params['require_status'] else []
    health = talo_cli.fact_round(module, 'health', module.params['printer'],
                                 (talo_cli.EXIT_OK, talo_cli.EXIT_ATTENTION), extra)

    attention = sorted(p for p, r in health.items() if r.get('needsAttention'))
    ready = sum(1 for r in health.values() if r.get('ready'))
    silent = sum(1 for r in health.values() if not r.get('reported', True))
    msg = '%d ready, %d need attention' % (ready, len(attention))
    if silent:
        msg += ', %d do not report their status' % silent
    module.exit_json(changed=False, printers=health, needs_attention=attention,
                     ansible_facts=dict(talo_health=health), msg=msg)


if __name__ == '__main__':
    main()
