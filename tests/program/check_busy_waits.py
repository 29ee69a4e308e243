#!/usr/bin/env python3
"""Checks, in the program's own machine code, that its busy waits really run.

Usage: check_busy_waits.py PROGRAM [PLAN_TOOL]

What an optimiser keeps is only visible in the built program (inlining changes
what it may drop), so this reads `objdump -d` of the executable and looks at
the loops of the two waits:

  * every loop of spin_wait;
  * the copy loop's 99999999-iteration XOR wait, wherever it was placed: the
    loop that compares against 99999999 (0x5f5e0ff) when the wait was inlined,
    or else the loops of the function the count is passed to.

The pattern: a loop is a backward conditional jump and the straight run of
instructions it jumps back over. Its counter advances by the largest immediate
added to (or subtracted from) a register in it, which is how many iterations
one trip executes (1, or 4 where the compiler unrolled). Each trip must read
memory and write memory at least that many times: an instruction with a memory
operand reads it as a source, writes it as the destination of a mov, and does
both as the destination of arithmetic (`xor %rax,(%rdi)`); lea and nop touch
no memory. A wait whose scratch word was moved into a register has no memory
operand left in its loop and fails.

Given the plan tool too, it checks that the tool's copies of the two waits,
which it times to forecast the program's, are the program's machine code:
instruction for instruction the same as the program's spin_wait and xor_wait,
with only the addresses of the jumps' targets (taken from the function's
start) and of the counter (taken from the instruction) allowed to differ, and
the padding after the last ret left out.
"""

import re
import subprocess
import sys

WAIT_COUNT = "$0x5f5e0ff"  # 99999999, the copy loop's XOR wait

LINE = re.compile(r"^\s*([0-9a-f]+):\s+(\S+)\s*(.*?)\s*(?:#.*)?$")
FUNCTION = re.compile(r"^[0-9a-f]+ <(.+)>:$")
TARGET = re.compile(r"^([0-9a-f]+) <")
IMMEDIATE_TO_REGISTER = re.compile(r"^\$(-?0x[0-9a-f]+|-?\d+),%\w+$")


def disassemble(program):
    """Returns {function name: [(address, mnemonic, operands)]}."""
    text = subprocess.run(
        ["objdump", "-d", "--no-show-raw-insn", "-w", program],
        check=True, capture_output=True, text=True).stdout
    functions, current = {}, None
    for line in text.splitlines():
        head = FUNCTION.match(line)
        if head:
            current = functions.setdefault(head.group(1), [])
            continue
        body = LINE.match(line)
        if body and current is not None:
            current.append((int(body.group(1), 16), body.group(2), body.group(3)))
    return functions


def operands(text):
    """Splits an AT&T operand list at the commas outside parentheses."""
    parts, depth, start = [], 0, 0
    for k, ch in enumerate(text):
        depth += ch == "("
        depth -= ch == ")"
        if ch == "," and depth == 0:
            parts.append(text[start:k])
            start = k + 1
    parts.append(text[start:])
    return [p.strip() for p in parts if p.strip()]


def memory_accesses(mnemonic, operand_text):
    """Returns (reads, writes) of memory by one instruction."""
    # "cs nopw ..." is a padding nop with a segment prefix.
    if mnemonic.startswith(("lea", "nop", "j", "call", "ret", "cs")):
        return 0, 0
    ops = operands(operand_text)
    reads = writes = 0
    for k, op in enumerate(ops):
        if "(" not in op:
            continue
        is_destination = k == len(ops) - 1
        if not is_destination or mnemonic.startswith(("cmp", "test")):
            reads += 1
        elif mnemonic.startswith("mov"):
            writes += 1
        else:
            reads += 1
            writes += 1
    return reads, writes


def loops(code):
    """Yields (first index, jump index) of each backward conditional jump."""
    index_of = {address: k for k, (address, _, _) in enumerate(code)}
    for k, (_, mnemonic, ops) in enumerate(code):
        target = TARGET.match(ops)
        if mnemonic.startswith("j") and mnemonic != "jmp" and target:
            first = index_of.get(int(target.group(1), 16))
            if first is not None and first <= k:
                yield first, k


def signed_immediate(text):
    """Reads an immediate as objdump prints it: negative steps appear as their
    64-bit or 32-bit two's complement ($0xfffffffffffffffc is -4)."""
    value = int(text, 0)
    for width in (64, 32):
        if value >> (width - 1) == 1:
            return value - (1 << width)
    return value


def loop_fault(code, first, last):
    """Returns why the loop code[first..last] does not touch memory on every
    iteration, or None when it does."""
    body = code[first:last + 1]
    if any(m.startswith("j") for _, m, _ in body[:-1]):
        return "it branches inside its body"
    step = 1
    for _, mnemonic, ops in body:
        imm = IMMEDIATE_TO_REGISTER.match(ops)
        if mnemonic.startswith(("add", "sub")) and imm:
            step = max(step, abs(signed_immediate(imm.group(1))))
    reads = sum(memory_accesses(m, o)[0] for _, m, o in body)
    writes = sum(memory_accesses(m, o)[1] for _, m, o in body)
    if reads < step or writes < step:
        return "%d iterations a trip but %d memory reads and %d writes" % (step, reads, writes)
    return None


def check_function(functions, name, what):
    """Returns the faults of every loop in one function."""
    code = functions.get(name)
    if code is None:
        return ["%s: function %s not found" % (what, name)]
    found = list(loops(code))
    if not found:
        return ["%s: %s has no loop" % (what, name)]
    faults = []
    for first, last in found:
        fault = loop_fault(code, first, last)
        if fault:
            faults.append("%s: loop at %x in %s: %s" % (what, code[first][0], name, fault))
    return faults


def check_copy_wait(functions):
    """Returns the faults of the XOR wait at every place its count appears."""
    faults, places = [], 0
    for name, code in functions.items():
        for k, (address, mnemonic, ops) in enumerate(code):
            if WAIT_COUNT not in ops:
                continue
            places += 1
            what = "XOR wait counted at %x in %s" % (address, name)
            if mnemonic.startswith("cmp"):
                inner = [(f, l) for f, l in loops(code) if f <= k <= l]
                if not inner:
                    faults.append(what + ": compared outside any loop")
                    continue
                first, last = max(inner)  # the innermost: it starts last
                fault = loop_fault(code, first, last)
                if fault:
                    faults.append("%s: %s" % (what, fault))
                continue
            # Otherwise the count is loaded as an argument of the next call.
            calls = [o for _, m, o in code[k + 1:] if m.startswith("call")]
            callee = re.search(r"<(.+)>", calls[0]) if calls else None
            if not callee:
                faults.append(what + ": neither compared in a loop nor passed to a call")
                continue
            faults += check_function(functions, callee.group(1), what)
    if places == 0:
        faults.append("no XOR wait of 99999999 iterations anywhere in the program")
    return faults


# The program's waits and the plan tool's copies of them (src/common/pacing.h).
COPIES = [("_Z9spin_waitm", "_ZN12program_copy9spin_waitEm"),
          ("_Z8xor_waitRVmji", "_ZN12program_copy8xor_waitERVmji")]
RIP_RELATIVE = re.compile(r"-?0x[0-9a-f]+\(%rip\)")
PADDING = ("nop", "cs", "xchg", "data16", "int3")


def position_free(code):
    """The instructions of a function, with the jumps' targets taken from its
    start and rip-relative displacements left out, the padding after its last
    ret dropped."""
    start = code[0][0] if code else 0
    out = []
    for _, mnemonic, ops in code:
        target = TARGET.match(ops)
        if mnemonic.startswith(("j", "call")) and target:
            ops = "+%#x" % (int(target.group(1), 16) - start)
        out.append((mnemonic, RIP_RELATIVE.sub("REL(%rip)", ops)))
    while out and out[-1][0].startswith(PADDING):
        out.pop()
    return out


def check_copies(program, tool):
    """Returns the faults of the plan tool's copies of the waits."""
    faults = []
    for name, copy in COPIES:
        if name not in program or copy not in tool:
            faults.append("%s in the program or %s in the plan tool missing" % (name, copy))
            continue
        mine, theirs = position_free(program[name]), position_free(tool[copy])
        if not mine or mine != theirs:
            faults.append("the plan tool's %s is not the program's %s: %r against %r"
                          % (copy, name, theirs, mine))
    return faults


def main():
    if len(sys.argv) not in (2, 3):
        sys.exit(__doc__.splitlines()[2])
    functions = disassemble(sys.argv[1])
    faults = check_function(functions, "_Z9spin_waitm", "spin_wait") + check_copy_wait(functions)
    if len(sys.argv) == 3:
        faults += check_copies(functions, disassemble(sys.argv[2]))
    for fault in faults:
        print("FAIL", fault)
    if faults:
        sys.exit(1)
    print("every busy-wait loop reads and writes memory on every iteration")


if __name__ == "__main__":
    main()
