#!/usr/bin/env python3
"""panelsim run --json is one JSON document a script can read: the timeline in
time order, every raised send with its outcome per recipient, what each phone
received, and allDelivered agreeing with the exit status.

Usage: check_run_json.py PANELSIM
"""
import json
import subprocess
import sys
import tempfile

PANELSIM = sys.argv[1]


def run(args):
    p = subprocess.run([PANELSIM, 'run', '--json'] + args, capture_output=True, text=True, timeout=300)
    return p.returncode, json.loads(p.stdout)


def main():
    failed = 0

    def check(name, got, want):
        nonlocal failed
        if got != want:
            print(f'{name}: got {got!r}, want {want!r}')
            failed += 1
        else:
            print(f'{name}: ok')

    with tempfile.TemporaryDirectory() as folder:
        example = subprocess.run([PANELSIM, 'settings', 'example'], capture_output=True, text=True, check=True)
        subprocess.run([PANELSIM, 'settings', 'write', '-', '--dir', folder], input=example.stdout,
                       capture_output=True, text=True, check=True)
        # The example station: mode 1, a send interval of five minutes: the
        # change at 1 min falls within the first hold and goes with the first send.
        status, doc = run(['--dir', folder, '--events', '0s=0x0001 1m=0x0003 20m=0'])
        check('exit status', status, 0)
        check('settings', doc['settings'], folder)
        ticks = [e['tick'] for e in doc['timeline']]
        check('timeline in time order', ticks, sorted(ticks))
        raised = [e for e in doc['timeline'] if e['kind'] == 'raised']
        check('sends raised at', [e['tick'] for e in raised], [3000, 12000])
        held = [e for e in doc['timeline'] if e['kind'] == 'held']
        check('held until', [e['mayGoTick'] for e in held], [3000])
        received = [(e['number'], e['sms']) for e in doc['timeline'] if e['kind'] == 'received']
        check('first SMS received', received[0], ('+79161234567', '[Насосная 4]\n1. Авария насоса 1\n2. Low tank level\n'))
        check('SMS received', len(received), 4)
        outcomes = [e for e in doc['timeline'] if e['kind'] == 'outcome']
        check('every recipient delivered',
              [[r['delivered'] for r in e['recipients']] for e in outcomes], [[True, True]] * 2)
        check('totals', (doc['sends'], doc['delivered'], doc['allDelivered']), (2, 2, True))

        status, doc = run(['--dir', folder, '--events', '0s=1', '--fault', '1m=error:<PDU>'])
        check('exit status after a refused PDU', status, 1)
        outcome = [e for e in doc['timeline'] if e['kind'] == 'outcome'][0]
        check('refused PDU per recipient', [(r['number'], r['delivered'], r['why'][:28]) for r in outcome['recipients']],
              [('+79161234567', False, 'the modem answered "\\r\\nERRO'),
               ('+79169876543', False, 'the transmission stopped bef')])
        check('allDelivered', doc['allDelivered'], False)
    return 1 if failed else 0


if __name__ == '__main__':
    sys.exit(main())
