# -*- coding: utf-8 -*-
# Copyright (C) 2026 the TALO developers
"""Running talo-cli with --json for the modules: one object a printer, failures in TALO's words."""

from __future__ import absolute_import, division, print_function

__metaclass__ = type

import json

# talo-cli's exit statuses that are no failure: 1 to 4 are (on this side, a wrong command line,
# a printer not reached, one not supported), and so are 130 and 143 (a signal stopped it).
EXIT_OK = 0
EXIT_ATTENTION = 5  # a printer needs attention (health), or differs from the profile


def talo_cli_path(module):
    """The talo-cli the task names, or the one on the PATH of the machine the module runs on."""
    given = module.params.get('talo_cli')
    if given:
        return given
    return module.get_bin_path('talo-cli', required=True)


def run(module, args):
    """Runs talo-cli with --json; returns its exit status, its results and its standard error.

    Each result is one printer's object as talo-cli prints it, without "command"."""
    command = [talo_cli_path(module)] + list(args) + ['--json']
    rc, out, err = module.run_command(command)
    results = []
    for line in out.splitlines():
        line = line.strip()
        if not line:
            continue
        try:
            result = json.loads(line)
        except ValueError:
            module.fail_json(msg='talo-cli printed a line that is not JSON: %s' % line, rc=rc, stdout=out, stderr=err,
                             cmd=command)
        if isinstance(result, dict):
            result.pop('command', None)
            results.append(result)
    return rc, results, err.strip()


def fail_without_results(module, rc, results, err, printers):
    """Fails the task when talo-cli said nothing about a printer: a wrong option, a profile it
    refuses, a signal. Its standard error is the reason."""
    if results:
        return
    if err:
        msg = err
    else:
        msg = 'talo-cli ended with exit status %d and no result for %s' % (rc, ', '.join(printers))
    module.fail_json(msg=msg, rc=rc, error_kind=None)


def failures(results):
    """The printers that failed: their address, TALO's message and the kind of failure."""
    failed = []
    for result in results:
        if not result.get('ok', False):
            failed.append({
                'printer': result.get('printer'),
                'error': result.get('error', 'failed without a message'),
                'errorKind': result.get('errorKind'),
            })
    return failed


def by_printer(results):
    """The results keyed by the printer's address as talo-cli gives it (ADDR:PORT)."""
    return dict((result.get('printer'), result) for result in results)


def fact_round(module, command, printers, ok_codes, extra=()):
    """Runs one talo-cli command over the printers and gives each printer's
    result by address; fails the task, with TALO's message for each printer that failed, when one
    failed or the exit status is not one of ok_codes."""
    if not printers:
        module.fail_json(msg='printer: name at least one printer')
    rc, results, err = run(module, [command] + host_arguments(printers) + list(extra))
    fail_without_results(module, rc, results, err, printers)
    answers = by_printer(results)
    failed = failures(results)
    if failed or rc not in ok_codes:
        msg = '\n'.join('%s: %s' % (f['printer'], f['error']) for f in failed) or err
        module.fail_json(msg=msg, rc=rc, failed_printers=failed, printers=answers)
    return answers


def host_arguments(printers):
    # Joined to their option, so an address that begins with "-" is never read as an option.
    return ['--host=' + printer for printer in printers]
