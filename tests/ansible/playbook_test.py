#!/usr/bin/env python3
"""The talo.printers collection run by ansible-playbook against simulated printers on loopback.

  playbook_test.py --talo-cli PATH --sim PATH --collections DIR [--listen 127.0.0.1:PORT]

The example rollout playbook, with an inventory of two shops on this machine (a local
connection): in check mode it reports the printers that differ as changed and writes nothing to
any printer; applied, it changes those and only those; run again, it changes nothing. A shop
whose printers are silent or refuse the connection fails with TALO's message, and the rollout
stops before the next shop. The health and info modules give their facts, in check mode too.

What a printer received is read from the simulator's log, one line per command it decoded.
Ports: --listen (or TALO_ANSIBLE_TEST_LISTEN) names the first, 127.0.0.1:PORT; the printers take
that one and the 11 after it. The default, port 0, lets the system choose each.
"""

import argparse
import concurrent.futures
import json
import os
import re
import shutil
import subprocess
import sys
import tempfile
import threading
import time

# A run of ansible-playbook against a few simulated printers takes seconds; a silent printer
# costs each of its exchanges a bounded wait. Nothing here waits longer than this.
RUN_TIMEOUT_S = 300
START_TIMEOUT_S = 30

# What a printer logs for a command that only reads or identifies; anything else writes.
READ_LINE = re.compile(r'^(connection opened|connection closed|ESC @|ESC = \d+|GS a \d+|GS I \d+|'
                       r'GS \( E 4 switch \d+|power save query|DLE EOT \d)$')
SETTING_WRITE = re.compile(r'^(GS \( E 1 IN|GS \( E 3 switch \d+ [0-2]{8}|GS \( E 2 OUT|power save set .*)$')

failures = []


def check(condition, what):
    if not condition:
        failures.append(what)
        print('FAIL: ' + what, flush=True)
    return condition


class Sim:
    """A talo-printer-sim process: its printers' addresses, and its log kept line by line."""

    LISTENING = re.compile(r'listening on (127\.0\.0\.1:(\d+))$')
    LOGGED = re.compile(r'^\[(\d+)\] (.*)$')

    def __init__(self, program, listen, count, *more):
        self.proc = subprocess.Popen([program, '--listen', listen, '--count', str(count)] + list(more),
                                     stdin=subprocess.PIPE, stdout=subprocess.PIPE, stderr=subprocess.STDOUT,
                                     text=True, bufsize=1)
        self.lines = []
        self.addresses = []
        self.changed = threading.Condition()
        self.reader = threading.Thread(target=self._read, daemon=True)
        self.reader.start()
        deadline = time.monotonic() + START_TIMEOUT_S
        with self.changed:
            while len(self.addresses) < count and self.proc.poll() is None:
                left = deadline - time.monotonic()
                if left <= 0:
                    break
                self.changed.wait(left)
        if len(self.addresses) < count:
            self.stop()
            raise RuntimeError('talo-printer-sim did not listen on %d ports: %s' % (count, ''.join(self.lines)))

    def _read(self):
        for line in self.proc.stdout:
            with self.changed:
                self.lines.append(line)
                match = self.LISTENING.search(line.rstrip('\n'))
                if match:
                    self.addresses.append(match.group(1))
                self.changed.notify_all()

    def say(self, line):
        """A line on the simulator's standard input: a sensor change."""
        self.proc.stdin.write(line + '\n')
        self.proc.stdin.flush()

    def mark(self):
        with self.changed:
            return len(self.lines)

    def commands_since(self, mark, address):
        """The commands the printer at address logged since mark."""
        port = address.rsplit(':', 1)[1]
        with self.changed:
            lines = self.lines[mark:]
        commands = []
        for line in lines:
            match = self.LOGGED.match(line.rstrip('\n'))
            if match and match.group(1) == port:
                commands.append(match.group(2))
        return commands

    def wait_for(self, text):
        deadline = time.monotonic() + START_TIMEOUT_S
        with self.changed:
            while not any(text in line for line in self.lines):
                left = deadline - time.monotonic()
                if left <= 0 or self.proc.poll() is not None:
                    return False
                self.changed.wait(left)
        return True

    def stop(self):
        if self.proc.poll() is None:
            self.proc.terminate()
            try:
                self.proc.wait(timeout=10)
            except subprocess.TimeoutExpired:
                self.proc.kill()
                self.proc.wait(timeout=10)
        self.reader.join(timeout=10)


class Harness:
    def __init__(self, args, work):
        self.args = args
        self.work = work
        self.playbook = shutil.which('ansible-playbook')
        if not self.playbook:
            raise RuntimeError('ansible-playbook is not installed (Debian package ansible-core; scripts/setup installs it)')
        # An empty configuration: neither the machine's nor the user's.
        with open(os.path.join(work, 'ansible.cfg'), 'w') as f:
            f.write('[defaults]\n')
        self.env = dict(os.environ)
        self.env.update({
            'ANSIBLE_COLLECTIONS_PATH': args.collections,
            'ANSIBLE_STDOUT_CALLBACK': 'results_json',
            'ANSIBLE_CALLBACK_PLUGINS': os.path.join(os.path.dirname(os.path.abspath(__file__)), 'callback_plugins'),
            'ANSIBLE_LOCAL_TEMP': os.path.join(work, 'ansible-local'),
            'ANSIBLE_REMOTE_TEMP': os.path.join(work, 'ansible-remote'),
            'ANSIBLE_NOCOLOR': '1',
            'ANSIBLE_RETRY_FILES_ENABLED': '0',
            'ANSIBLE_CONFIG': os.path.join(work, 'ansible.cfg'),
            'HOME': work,
            'TMPDIR': work,
            # The modules take talo-cli from the PATH of the machine they run on.
            'PATH': os.path.dirname(os.path.abspath(args.talo_cli)) + os.pathsep + os.environ.get('PATH', ''),
        })

    def talo(self, *args):
        done = subprocess.run([self.args.talo_cli] + list(args) + ['--json'], capture_output=True, text=True,
                              timeout=RUN_TIMEOUT_S)
        return done.returncode, [json.loads(line) for line in done.stdout.splitlines() if line.strip()], done.stderr

    def settings_of(self, *addresses):
        """What each printer holds: {address: its switches and named settings}, all read at once."""
        hosts = []
        for address in addresses:
            hosts += ['--host', address]
        rc, results, err = self.talo('status', 'get', *hosts)
        if rc != 0 or len(results) != len(addresses):
            raise RuntimeError('status get %s: exit %d, %s' % (' '.join(addresses), rc, err))
        return dict((r['printer'], {'settings': r['settings'], 'switches': r['switches']}) for r in results)

    def inventory(self, name, shops, **host_vars):
        """An inventory of shops on this machine: {shop: [printer entries]}."""
        lines = ['shops:', '  children:']
        for shop, printers in shops.items():
            lines += ['    %s:' % shop, '      hosts:', '        %s:' % shop.replace('_', '-'), '      vars:',
                      '        talo_printers: %s' % json.dumps(printers)]
        lines += ['  vars:', '    ansible_connection: local',
                  '    ansible_python_interpreter: "{{ ansible_playbook_python }}"']
        for key, value in host_vars.items():
            lines.append('    %s: %s' % (key, json.dumps(value)))
        path = os.path.join(self.work, name + '.yml')
        with open(path, 'w') as f:
            f.write('\n'.join(lines) + '\n')
        return path

    def play(self, playbook, inventory, *options, **extra_vars):
        cmd = [self.playbook, '-i', inventory, playbook] + list(options)
        if extra_vars:
            cmd += ['-e', json.dumps(extra_vars)]
        started = time.monotonic()
        done = subprocess.run(cmd, capture_output=True, text=True, env=self.env, timeout=RUN_TIMEOUT_S,
                              cwd=self.work)
        print('ansible-playbook %s %s: exit %d in %.1f s' % (os.path.basename(playbook), ' '.join(options),
                                                             done.returncode, time.monotonic() - started), flush=True)
        try:
            output = json.loads(done.stdout)
        except ValueError:
            raise RuntimeError('ansible-playbook printed no JSON (exit %d):\n%s\n%s' % (done.returncode, done.stdout,
                                                                                       done.stderr))
        return done.returncode, output, done.stderr


def task_results(output, task_name):
    """{host: result} of the named task, over every play (each batch of a serial play is one)."""
    found = {}
    for play in output.get('plays', []):
        for task in play.get('tasks', []):
            if task['task']['name'] == task_name:
                found.update(task['hosts'])
    return found


def by_printer(output):
    """{printer: loop item result} of the profile task over every shop."""
    items = {}
    for result in task_results(output, 'Apply the profile to each printer').values():
        for item in result.get('results', []):
            items[item['item']['printer']] = item
    return items


def profile_copies(output):
    """The copies of the profile the rollout made on the shop machines that are still there."""
    made = task_results(output, 'Make room for the profile on the shop machine')
    if not made:
        return ['(no copy was made)']
    paths = [result.get('path') for result in made.values()]
    return [path for path in paths if not path or os.path.exists(path)]


def writes_in(commands):
    return [c for c in commands if not READ_LINE.match(c)]


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument('--talo-cli', required=True)
    parser.add_argument('--sim', required=True)
    parser.add_argument('--collections', required=True)
    parser.add_argument('--listen', default=os.environ.get('TALO_ANSIBLE_TEST_LISTEN', '127.0.0.1:0'))
    args = parser.parse_args()

    work = tempfile.mkdtemp(prefix='talo-ansible-')
    sims = []
    try:
        run(args, work, sims)
    except (RuntimeError, subprocess.TimeoutExpired, OSError) as error:
        check(False, str(error))
    finally:
        for sim in sims:
            sim.stop()
        shutil.rmtree(work, ignore_errors=True)
    if failures:
        print('%d check(s) failed' % len(failures))
        return 1
    print('all checks passed')
    return 0


def next_listen(listen, offset):
    host, port = listen.rsplit(':', 1)
    return '%s:%d' % (host, int(port) + offset) if int(port) else listen


def run(args, work, sims):
    h = Harness(args, work)
    rollout = os.path.join(args.collections, 'ansible_collections', 'talo', 'printers', 'playbooks',
                           'rollout_profile.yml')
    facts_playbook = os.path.join(os.path.dirname(os.path.abspath(__file__)), 'facts.yml')

    fleet = Sim(args.sim, args.listen, 6)
    sims.append(fleet)
    silent = Sim(args.sim, next_listen(args.listen, 10), 1, '--silent')
    sims.append(silent)
    # An address where nothing listens: a simulator's, once it has gone.
    gone = Sim(args.sim, next_listen(args.listen, 11), 1)
    refused = gone.addresses[0]
    gone.stop()

    p = fleet.addresses
    profile = os.path.join(work, 'standard.talo.json')
    rc, _, err = h.talo('status', 'save', profile, '--host', p[0])
    if rc != 0:
        raise RuntimeError('status save: ' + err)
    # p1 and p2 drift from the profile (saved from p0), p4 too for the stopped rollout; p0 and p3
    # match it; p5 is out of paper.
    drifts = ((p[1], ['--code-page', 'PC858', '--pin', '6:2=1time']),
              (p[2], ['--print-speed', '2']),
              (p[4], ['--pin', '6:2=1time']))
    with concurrent.futures.ThreadPoolExecutor(len(drifts)) as pool:
        sets = [pool.submit(h.talo, 'status', 'set', '--host', printer, *choices) for printer, choices in drifts]
        for (printer, _), done in zip(drifts, sets):
            rc, _, err = done.result()
            if rc != 0:
                raise RuntimeError('status set %s: %s' % (printer, err))
    fleet.say('%s paper out' % p[5].rsplit(':', 1)[1])
    if not fleet.wait_for('sensors:'):
        raise RuntimeError('the simulator did not take the paper-out line')

    drifted = {p[1], p[2]}
    shops = {'shop_a': [{'printer': p[0], 'name': 'till-1'}, {'printer': p[1], 'name': 'till-2'}],
             'shop_b': [{'printer': p[2]}, {'printer': p[3]}]}
    inventory = h.inventory('shops', shops)
    before = h.settings_of(*p[:5])

    # Check mode: the drifted ones are changed, with what differs; nothing is written.
    mark = fleet.mark()
    # Both shops in one batch: their printers are read side by side.
    rc, out, err = h.play(rollout, inventory, '--check', '--diff', talo_profile=profile, talo_serial=2)
    check(rc == 0, 'check mode: ansible-playbook exits 0 (exit %d: %s)' % (rc, err))
    items = by_printer(out)
    check(sorted(items) == sorted(p[:4]), 'check mode: a result for each printer of the two shops: %s' % sorted(items))
    for printer in p[:4]:
        item = items.get(printer, {})
        check(item.get('changed') == (printer in drifted),
              'check mode: %s changed is %s' % (printer, item.get('changed')))
        check(not item.get('failed'), 'check mode: %s did not fail: %s' % (printer, item.get('msg')))
    p1 = items.get(p[1], {})
    check([d['setting'] for d in p1.get('drift', [])] == ['codePage', 'switches.6.2'],
          'check mode: the drift of %s names the code page and switch 6 pin 2: %s' % (p[1], p1.get('drift')))
    check(p1.get('diff', {}).get('before') == {'settings': {'codePage': 'PC858 (Euro)'}, 'switches': {'6': {'2': '1time'}}},
          'diff mode: before is the printer\'s, in the profile\'s words: %s' % p1.get('diff'))
    check(p1.get('diff', {}).get('after') == {'settings': {'codePage': 'PC437 (USA: Standard Europe)'},
                                              'switches': {'6': {'2': '3times'}}},
          'diff mode: after is the profile\'s: %s' % p1.get('diff'))
    check(items.get(p[2], {}).get('diff', {}).get('after') == {'settings': {'printSpeed': 'Print speed 3 [Default]'}},
          'diff mode: %s differs in its print speed only: %s' % (p[2], items.get(p[2], {}).get('diff')))
    check(p1.get('diff', {}).get('after_header', '').endswith('-standard.talo.json (profile)'),
          'diff mode: after names the profile: %s' % p1.get('diff', {}).get('after_header'))
    check('diff' not in items.get(p[0], {}), 'diff mode: a printer that matches has no diff')
    now = h.settings_of(*p[:4])
    for printer in p[:4]:
        commands = fleet.commands_since(mark, printer)
        check(commands, 'check mode: %s was read' % printer)
        check(not writes_in(commands), 'check mode: %s received no write: %s' % (printer, writes_in(commands)))
        check(now[printer] == before[printer], 'check mode: %s holds what it held' % printer)

    # Applied: the drifted ones are set, and only they.
    mark = fleet.mark()
    rc, out, err = h.play(rollout, inventory, '--diff', talo_profile=profile, talo_serial=2)
    check(rc == 0, 'apply: ansible-playbook exits 0 (exit %d: %s)' % (rc, err))
    items = by_printer(out)
    now = h.settings_of(*p[:4])
    for printer in p[:4]:
        item = items.get(printer, {})
        check(item.get('changed') == (printer in drifted), 'apply: %s changed is %s' % (printer, item.get('changed')))
        writes = writes_in(fleet.commands_since(mark, printer))
        if printer in drifted:
            check(writes and all(SETTING_WRITE.match(c) for c in writes),
                  'apply: %s received the settings: %s' % (printer, writes))
            check(now[printer] == before[p[0]], 'apply: %s now holds the profile' % printer)
        else:
            check(not writes, 'apply: %s, which matched, received no write: %s' % (printer, writes))
            check(now[printer] == before[printer], 'apply: %s holds what it held' % printer)
    check(not profile_copies(out), 'apply: the copies of the profile on the shop machines are removed')

    # Again: nothing to change, nothing written.
    mark = fleet.mark()
    rc, out, err = h.play(rollout, inventory, talo_profile=profile, talo_serial=2)
    check(rc == 0, 'again: ansible-playbook exits 0 (exit %d: %s)' % (rc, err))
    items = by_printer(out)
    check(len(items) == 4 and not any(i.get('changed') for i in items.values()),
          'again: no printer changed: %s' % dict((k, v.get('changed')) for k, v in items.items()))
    check(out.get('stats', {}).get('shop-a', {}).get('changed') == 0, 'again: the play recap has no change')
    for printer in p[:4]:
        check(not writes_in(fleet.commands_since(mark, printer)), 'again: %s received no write' % printer)

    # A shop whose printers are silent or refuse the connection fails with TALO's messages, and
    # the rollout stops there: the next shop's printer, which differs, is left alone.
    stopped = h.inventory('stopped', {'shop_c': [{'printer': refused}, {'printer': silent.addresses[0]}],
                                      'shop_d': [{'printer': p[4]}]})
    mark = fleet.mark()
    rc, out, err = h.play(rollout, stopped, talo_profile=profile, talo_serial=1, talo_shops='shop_c:shop_d')
    check(rc != 0, 'failing shop: ansible-playbook fails (exit %d)' % rc)
    items = by_printer(out)
    gone_item = items.get(refused, {})
    check(gone_item.get('failed') is True, 'failing shop: the refused printer fails its task')
    check('connection refused' in gone_item.get('msg', '') and 'Failed to connected' in gone_item.get('msg', ''),
          'failing shop: the refused printer\'s task says TALO\'s message: %r' % gone_item.get('msg'))
    check(gone_item.get('error_kind') == 'unreachable', 'failing shop: refused is unreachable: %r' % gone_item.get('error_kind'))
    silent_item = items.get(silent.addresses[0], {})
    check(silent_item.get('failed') is True, 'failing shop: the silent printer fails its task')
    check('Fail to get printer ID' in silent_item.get('msg', ''),
          'failing shop: the silent printer\'s task says TALO\'s message: %r' % silent_item.get('msg'))
    check(silent_item.get('error_kind') == 'no-answer', 'failing shop: silent is no-answer: %r' % silent_item.get('error_kind'))
    check(p[4] not in items, 'failing shop: the rollout stopped before the next shop')
    check(not fleet.commands_since(mark, p[4]), 'failing shop: the next shop\'s printer was not even read')
    check(h.settings_of(p[4])[p[4]] == before[p[4]], 'failing shop: the next shop\'s printer holds what it held')
    check(not profile_copies(out), 'failing shop: the copy of the profile is removed though the shop failed')

    # Health and identification as facts, in check mode: never changed, nothing written.
    facts_inventory = h.inventory('facts', {'shop_a': []})
    mark = fleet.mark()
    bad_profile = os.path.join(work, 'bad.talo.json')
    with open(bad_profile, 'w') as f:
        json.dump({'version': 1, 'settings': {'codePage': 'XYZ'}}, f)
    rc, out, err = h.play(facts_playbook, facts_inventory, '--check', ready=p[0], other=p[1], paper_out=p[5],
                          silent=silent.addresses[0], refused=refused, bad_profile=bad_profile)
    check(rc == 0, 'facts: ansible-playbook exits 0 (exit %d: %s)' % (rc, err))
    health = task_results(out, 'Health of two printers').get('shop-a', {})
    check(health.get('changed') is False and not health.get('failed'), 'facts: health is never changed')
    facts = health.get('ansible_facts', {}).get('talo_health', {})
    check(facts.get(p[0], {}).get('ready') is True, 'facts: the first printer is ready: %s' % facts.get(p[0]))
    out_of_paper = facts.get(p[5], {})
    check(out_of_paper.get('needsAttention') is True and out_of_paper.get('conditions', {}).get('paperOut') is True,
          'facts: the other is out of paper: %s' % out_of_paper)
    check(health.get('needs_attention') == [p[5]], 'facts: needs_attention names it: %s' % health.get('needs_attention'))
    health_commands = fleet.commands_since(mark, p[5])
    check(health_commands and all(c.startswith('DLE EOT') or c.startswith('connection') for c in health_commands),
          'facts: the health round sent the real-time status requests only: %s' % health_commands)
    info = task_results(out, 'Identify two printers').get('shop-a', {})
    check(info.get('changed') is False and not info.get('failed'), 'facts: info is never changed')
    identified = info.get('ansible_facts', {}).get('talo_info', {})
    check(sorted(identified) == sorted([p[0], p[1]]) and
          all(i.get('maker') == 'QUELDOR' and i.get('model') == 'KVT-610RX' and i.get('firmware') == '1.00'
              for i in identified.values()),
          'facts: talo_info identifies both printers: %s' % identified)
    quiet = task_results(out, 'Health of a silent printer').get('shop-a', {})
    check(not quiet.get('failed') and quiet.get('printers', {}).get(silent.addresses[0], {}).get('reported') is False,
          'facts: a silent printer passes, as not reporting its status: %s' % quiet.get('printers'))
    hung = task_results(out, 'Health of a silent printer, its status required').get('shop-a', {})
    check(hung.get('failed') is True and 'does not report its status' in hung.get('msg', '') and
          hung.get('failed_printers', [{}])[0].get('errorKind') == 'no-answer',
          'facts: with require_status the silent printer fails with the message: %s' % hung.get('msg'))
    lost = task_results(out, 'Identify a printer where nothing listens').get('shop-a', {})
    check(lost.get('failed') is True and 'connection refused' in lost.get('msg', ''),
          'facts: identifying a printer where nothing listens fails with the message: %s' % lost.get('msg'))
    refused_profile = task_results(out, 'A profile talo-cli refuses').get('shop-a', {})
    check(refused_profile.get('failed') is True and 'no such choice: "XYZ"' in refused_profile.get('msg', ''),
          'a profile talo-cli refuses fails the task with its reason: %s' % refused_profile.get('msg'))
    for printer in p:
        writes = writes_in(fleet.commands_since(mark, printer))
        check(not writes, 'facts: %s received no write: %s' % (printer, writes))


if __name__ == '__main__':
    sys.exit(main())
