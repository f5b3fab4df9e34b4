#!/usr/bin/env python3
"""panelsim away from its build tree finds its plug-ins, and says where it
looked when it cannot.

A copy of the panelsim executable is put into temporary folders with a few
plug-ins copied beside it: in the installed layout (bin/panelsim and
lib/panelsim/plugins/) and in a plugins/ folder beside the executable. Each
copy must load the plug-ins of its own folder (a subset, so that the build
tree's full set would show), PANELSIM_PLUGINS must beat them and --plugins
must beat PANELSIM_PLUGINS. Then every command that loads plug-ins, started
with a plug-in folder that does not exist, must fail naming the folder, why
it was passed over, --plugins and PANELSIM_PLUGINS.

usage: check_panelsim_plugin_dir.py PANELSIM PLUGIN_DIR
"""
import os
import shutil
import subprocess
import sys
import tempfile

PANELSIM, PLUGINS = sys.argv[1], sys.argv[2]
EXT = '.dll' if PANELSIM.endswith('.exe') else '.so'
FAILED = []


def check(name, ok, detail=''):
    print(f'{name}: {"ok" if ok else "FAILED"}')
    if not ok:
        FAILED.append(name)
        print('  ' + detail.replace('\n', '\n  '))


def run(exe, args, env_plugins=None, cwd=None):
    env = {k: v for k, v in os.environ.items() if k != 'PANELSIM_PLUGINS'}
    if env_plugins is not None:
        env['PANELSIM_PLUGINS'] = env_plugins
    return subprocess.run([exe] + args, capture_output=True, text=True, env=env,
                          cwd=cwd, timeout=300)


def plugin_folder(path, names):
    os.makedirs(path)
    for n in names:
        shutil.copy(os.path.join(PLUGINS, n + EXT), path)
    return path


def copy_panelsim(folder):
    os.makedirs(folder, exist_ok=True)
    exe = os.path.join(folder, os.path.basename(PANELSIM))
    shutil.copy(PANELSIM, exe)
    return exe


def listed(p):
    """The plug-in names `panelsim list` printed, and the folder it named."""
    lines = p.stdout.splitlines()
    folder = lines[0][len('plug-ins in '):] if lines and lines[0].startswith('plug-ins in ') else None
    names = [l.split()[0] for l in lines[2:] if l.strip()]
    return folder, names


def main():
    with tempfile.TemporaryDirectory() as tmp:
        installed = copy_panelsim(os.path.join(tmp, 'prefix', 'bin'))
        inst_plugins = plugin_folder(os.path.join(tmp, 'prefix', 'lib', 'panelsim', 'plugins'),
                                     ['srv_dispatch', 'panel_phone_book'])
        beside = copy_panelsim(os.path.join(tmp, 'copy'))
        beside_plugins = plugin_folder(os.path.join(tmp, 'copy', 'plugins'), ['panel_phone_book'])
        other = plugin_folder(os.path.join(tmp, 'other'), ['net_service_stub'])
        nowhere = os.path.join(tmp, 'nowhere')
        empty = os.path.join(tmp, 'empty')
        os.makedirs(empty)
        data = os.path.join(tmp, 'data')
        os.makedirs(data)

        # Which folder each way of starting panelsim loads from.
        cases = [
            ('installed layout', installed, [], None,
             inst_plugins, ['panel_phone_book', 'srv_dispatch']),
            ('plugins/ beside the executable', beside, [], None,
             beside_plugins, ['panel_phone_book']),
            ('PANELSIM_PLUGINS before the folders beside it', installed, [], other,
             other, ['net_service_stub']),
            ('--plugins before PANELSIM_PLUGINS', installed, ['--plugins', beside_plugins], other,
             beside_plugins, ['panel_phone_book']),
        ]
        for name, exe, extra, env_plugins, want_folder, want_names in cases:
            p = run(exe, ['list'] + extra, env_plugins)
            folder, names = listed(p)
            check(f'list, {name}', p.returncode == 0 and
                  os.path.realpath(folder or '') == os.path.realpath(want_folder) and
                  names == want_names,
                  f'exit {p.returncode}, folder {folder}, plug-ins {names}\n{p.stdout}{p.stderr}')

        # A command that loads a plug-in runs from the copy's own folder.
        p = run(beside, ['phonebook', 'save', '--dir', data, '--entry', 'Alice'])
        check('phonebook save with the plug-in beside the copy',
              p.returncode == 0 and os.path.exists(os.path.join(data, 'panel_phone_book.bin')),
              f'exit {p.returncode}\n{p.stdout}{p.stderr}')

        # Every command that loads plug-ins: a folder without them gives the hint.
        commands = [
            ['list'],
            ['phonebook', 'load', '--dir', data],
            ['demo', '--quiet'],
            ['send', '--to', '9161234567', '--event', 'Pump stopped'],
            ['compose', '--event', 'Pump stopped'],
            ['chain', '--quiet'],
            ['gprs', '--dir', data],
            ['soak', '--messages', '1'],
        ]
        for args in commands:
            p = run(installed, args, nowhere, cwd=data)
            err = p.stderr
            check(f'{args[0]} with PANELSIM_PLUGINS naming a missing folder',
                  p.returncode != 0 and nowhere + ' (PANELSIM_PLUGINS): no such folder' in err and
                  '--plugins DIR' in err and 'PANELSIM_PLUGINS' in err,
                  f'exit {p.returncode}\n{p.stdout}{err}')
            p = run(installed, args + ['--plugins', empty], cwd=data)
            err = p.stderr
            check(f'{args[0]} --plugins naming a folder without plug-ins',
                  p.returncode != 0 and empty + ' was given with --plugins' in err and
                  'PANELSIM_PLUGINS' in err,
                  f'exit {p.returncode}\n{p.stdout}{err}')

        p = run(installed, ['--version'])
        check('--version', p.returncode == 0 and p.stdout.startswith('panelsim ') and
              p.stdout.split()[1][0].isdigit(), p.stdout + p.stderr)

    print(f'{len(FAILED)} failed' if FAILED else 'all passed')
    return 1 if FAILED else 0


if __name__ == '__main__':
    sys.exit(main())
