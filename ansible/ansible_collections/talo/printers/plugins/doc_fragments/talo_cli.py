# -*- coding: utf-8 -*-
# Copyright (C) 2026 the TALO developers

from __future__ import absolute_import, division, print_function

__metaclass__ = type


class ModuleDocFragment(object):
    # What every module of the collection takes and needs: talo-cli on the machine it runs on.
    DOCUMENTATION = r'''
options:
  talo_cli:
    description:
      - Path of C(talo-cli) on the machine the task runs on.
      - When not given, C(talo-cli) is looked up on that machine's C(PATH).
    type: path
requirements:
  - talo-cli (TALO) on the machine the task runs on
'''
