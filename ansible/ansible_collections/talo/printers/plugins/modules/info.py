#!/usr/bin/python
# -*- coding: utf-8 -*-
# Copyright (C) 2026 the TALO developers

from __future__ import absolute_import, division, print_function

__metaclass__ = type

DOCUMENTATION = r'''
---
module: info
short_description: Identify QUELDOR receipt printers, as facts
description:
  - Runs C(talo-cli identify) over the printers given, on the machine the task runs on, and sets
    the fact C(talo_info) with each printer's maker, model, firmware version and language.
  - Identification is TALO's C(Check Communication) exchange, which initialises the printer;
    run it between receipts, not while one is printing.
  - A printer that cannot be reached or answers as no supported printer fails the task with
    TALO's message.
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
attributes:
  check_mode:
    support: full
    description: Identification writes no setting, so it runs in check mode too.
  diff_mode:
    support: none
    description: Nothing is changed, so there is nothing to show.
  facts:
    support: full
    description: Sets C(talo_info).
extends_documentation_fragment:
  - talo.printers.talo_cli
seealso:
  - module: talo.printers.health
  - module: talo.printers.profile
'''

EXAMPLES = r'''
- name: Identify the shop's printers
  talo.printers.info:
    printer: "{{ talo_printers | map(attribute='printer') | list }}"

- name: Find the printers still on the old firmware
  ansible.builtin.debug:
    msg: "{{ item.key }} runs firmware {{ item.value.firmware }}"
  loop: "{{ talo_info | dict2items | rejectattr('value.firmware', 'equalto', '1.00') | list }}"
'''

RETURN = r'''
ansible_facts:
  description: The facts this module sets.
  returned: success
  type: complex
  contains:
    talo_info:
      description:
        - Each printer's identification by its address (C(ADDR:PORT)), as C(talo-cli identify
          --json) prints it, C(maker), C(model), C(firmware) (the text the printer gives) and
          C(language); C(name) when talo-cli knows one.
      returned: success
      type: dict
      sample:
        "10.0.4.12:9100":
          ok: true
          printer: "10.0.4.12:9100"
          maker: QUELDOR
          model: KVT-610RX
          firmware: "1.00"
          language: ENGLISH
printers:
  description: Each printer's identification by its address, as in C(talo_info); also on failure.
  returned: when talo-cli gave a result for the printers
  type: dict
failed_printers:
  description: The printers that failed, each with C(printer), C(error) (TALO's message) and C(errorKind).
  returned: failure
  type: list
  elements: dict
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
            talo_cli=dict(type='path'),
        ),
        supports_check_mode=True,
    )
    info = talo_cli.fact_round(module, 'identify', module.params['printer'], (talo_cli.EXIT_OK,))
    module.exit_json(changed=False, printers=info, ansible_facts=dict(talo_info=info),
                     msg='%d identified' % len(info))


if __name__ == '__main__':
    main()
