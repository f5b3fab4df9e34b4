#!/usr/bin/env python3
"""The Windows panelsim drives a COM port.

Under wine a COM port is a link in the prefix's dosdevices folder; here it
leads to a pseudo-terminal on which a small modem of this script's own answers
(OK to every command, the prompt to AT+CMGS, "+CMGS: n" and OK to a PDU),
keeps the PDUs it was given and judges nothing else. python-gammu decodes the
PDUs. Checked: the server pipeline (`send --modem COMn`) and the chain
(`chain --modem COMn`) deliver over the port with exit status 0, `modem check`
finds the modem ready, and a port that does not exist is named in the error.

usage: check_com_port.py RUNNER PANELSIM.EXE WINEPREFIX
"""
import os
import select
import subprocess
import sys
import threading
import time
import tty

from gammu_pdus import check_recipients
from named_checks import check, summary

RUNNER, PANELSIM, PREFIX = sys.argv[1:4]
PREFIX = os.environ.get('WINEPREFIX', PREFIX)  # as the runner chooses it
PORT = 'COM42'


class PtyModem:
    """A modem on a pseudo-terminal, served from a thread until stopped."""

    def __init__(self):
        self.master, self.slave = os.openpty()
        tty.setraw(self.slave)
        self.path = os.ttyname(self.slave)
        self.pdus = []
        self.stopped = False
        self.thread = threading.Thread(target=self.serve, daemon=True)
        self.thread.start()

    # What a registered modem answers to the queries of `modem check`.
    QUERIES = {
        b'AT+CPIN?': b'\r\n+CPIN: READY\r\n\r\nOK\r\n',
        b'AT+CREG?': b'\r\n+CREG: 0,1\r\n\r\nOK\r\n',
        b'AT+CSQ': b'\r\n+CSQ: 20,99\r\n\r\nOK\r\n',
        b'AT+CSCA?': b'\r\n+CSCA: "+79168999100",145\r\n\r\nOK\r\n',
    }

    def answer(self, line):
        line = line.strip(b'\n\x1b ')
        if not line:
            return False
        if line.upper().startswith(b'AT+CMGS='):
            os.write(self.master, b'\r\n> ')
            return True
        os.write(self.master, self.QUERIES.get(line.upper(), b'\r\nOK\r\n'))
        return False

    def serve(self):
        buf, in_pdu = b'', False
        while not self.stopped:
            ready, _, _ = select.select([self.master], [], [], 0.05)
            if not ready:
                continue
            buf += os.read(self.master, 1024)
            while True:
                if in_pdu:
                    if b'\x1a' not in buf:
                        break
                    pdu, buf = buf.split(b'\x1a', 1)
                    self.pdus.append(pdu.decode().strip())
                    os.write(self.master, b'\r\n+CMGS: %d\r\n\r\nOK\r\n' % len(self.pdus))
                    in_pdu = False
                    continue
                if b'\r' not in buf:
                    break
                line, buf = buf.split(b'\r', 1)
                in_pdu = self.answer(line)

    def stop(self):
        self.stopped = True
        self.thread.join()
        os.close(self.master)
        os.close(self.slave)


def panelsim(*args):
    # wine turns the arguments into UTF-16 by the locale: make it UTF-8.
    env = dict(os.environ, LANG='C.UTF-8', LC_ALL='C.UTF-8')
    return subprocess.run([RUNNER, PANELSIM] + list(args), capture_output=True, text=True,
                          encoding='utf-8', timeout=180, env=env)




def over_port(run):
    """Runs `run` with COM42 leading to a fresh modem; returns its result and PDUs."""
    modem = PtyModem()
    link = os.path.join(PREFIX, 'dosdevices', PORT.lower())
    if os.path.lexists(link):
        os.remove(link)
    os.symlink(modem.path, link)
    try:
        result = run()
    finally:
        modem.stop()
        os.remove(link)
    return result, modem.pdus


def main():
    panelsim('--help')  # makes the prefix on the first run
    failed = 0

    send, pdus = over_port(lambda: panelsim('send', '--modem', PORT, '--quiet',
                                            '--to', '9161234567', '--to', '9261234567',
                                            '--title', 'Котельная', '--event', 'Пламя погасло',
                                            '--active', '0'))
    failed += check('send exit status', send.returncode, 0)
    try:
        check_recipients(pdus, ['+79161234567', '+79261234567'], '[Котельная]\n1. Пламя погасло\n')
        failed += check('send PDUs decoded by python-gammu', True, True)
    except AssertionError as e:
        failed += check('send PDUs decoded by python-gammu', str(e), '')

    chain, pdus = over_port(lambda: panelsim('chain', '--modem', PORT, '--quiet', '--title', 'Цех',
                                             '--alarm', 'Насос', '--phone', '9161234567'))
    failed += check('chain exit status', chain.returncode, 0)
    try:
        check_recipients(pdus, ['+79161234567'], 'Цех\n1. Насос\n')
        failed += check('chain PDUs decoded by python-gammu', True, True)
    except AssertionError as e:
        failed += check('chain PDUs decoded by python-gammu', str(e), '')

    health, _ = over_port(lambda: panelsim('modem', 'check', '--modem', PORT))
    failed += check('modem check', (health.returncode, health.stdout.splitlines()[-1:]),
                    (0, ['the modem is ready to send SMS']))

    missing = panelsim('send', '--modem', 'COM199', '--to', '9161234567', '--event', 'x')
    failed += check('a missing port is named', (missing.returncode != 0,
                                                'COM199' in missing.stdout + missing.stderr),
                    (True, True))

    return summary(failed)


if __name__ == '__main__':
    sys.exit(main())
