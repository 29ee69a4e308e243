"""What the tests that run the tools on a terminal, or against a running
program, share: reading a pseudo-terminal to the end, and whether this
machine lets a tool read a sibling's memory."""

import os
import select
import time


def read_terminal(master, proc, limit=30):
    """What proc writes to the pseudo-terminal whose master is given, read
    until proc has exited and nothing more came for half a second (or limit
    seconds have passed). The caller holds the slave side open: at its last
    close Linux hangs the terminal up, and what the master had not read by
    then may be lost."""
    shown = b""
    deadline = time.monotonic() + limit
    while time.monotonic() < deadline:
        exited = proc.poll() is not None
        if select.select([master], [], [], 0.5 if exited else 0.1)[0]:
            shown += os.read(master, 65536)
        elif exited:
            break
    return shown


def why_memory_is_closed():
    """Why the tool may not read the memory of a program a test starts, or
    None: under Yama's ptrace_scope 1 only an ancestor (or root) may read
    another process's memory, and the tool is the program's sibling, as in
    the README's shell; the tool then says its position is estimated, so
    exact checks cannot hold."""
    try:
        with open("/proc/sys/kernel/yama/ptrace_scope") as f:
            scope = int(f.read())
    except (OSError, ValueError):
        return None
    if scope >= 1 and os.geteuid() != 0:
        return "Yama's ptrace_scope is %d here: a sibling may not read the program's memory" % scope
    return None
