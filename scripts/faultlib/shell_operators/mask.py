"""A mode narrowed: one class of permission bits dropped while another keeps some (`chmod 0644`
to `0604`, `umask 022` to `002`; `4755` to `755` drops the set-user-ID bit), or the bits of
group and other swapped (`find -perm -020` to `-002`). Only where a mode is plainly meant: the
mode of chmod, umask, `-m` (mkdir, install) and find's `-perm`."""

import re

from ..literals import mode_changes

KIND = "mask"

MODE_BEFORE = {"chmod", "umask", "-m", "-perm"}


def find(code):
    for i, t in code.words():
        if code.text_of(i - 1) not in MODE_BEFORE:
            continue
        m = re.fullmatch(r"([-/+]?)([0-7]{2,4})", t.text)
        if m:
            for digits in mode_changes(m.group(2)):
                yield t.start, t.end, m.group(1) + digits
