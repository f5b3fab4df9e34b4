"""Named checks for the test scripts that drive panelsim as a process: each
prints its name with ok or FAILED (and what it got), and the script ends with
the count."""

CHECKS = []


def check(name, got, want):
    """1 when `got` is not `want` (printed), else 0."""
    CHECKS.append(name)
    if got != want:
        print(f'{name}: FAILED\n  got  {got!r}\n  want {want!r}')
        return 1
    print(f'{name}: ok')
    return 0


def summary(failed):
    """Prints the count and returns the exit status."""
    print(f'{len(CHECKS) - failed} passed, {failed} failed')
    return 1 if failed else 0
