#!/usr/bin/env python3
"""Writes the synthesized seeds of the fuzz targets into tests/fuzz/seeds/.

The ELF seeds are the smallest files that carry everything the reader looks
for: a loadable segment from offset 0, a note segment with a GNU build ID and
the run's note, and section headers with the busy-wait counter's section. A
real program's section headers lie at its end, so no short cut of one has
them; tests/fuzz/seeds/elf/program_head is the first 1 KB of a release build
(headers and notes) beside them. The option seeds are argument lists, each
argument ended by a zero byte, as the option target splits its input. One
schedstat seed holds the largest /proc number and the first one too large.
"""
import pathlib
import struct

SEEDS = pathlib.Path(__file__).resolve().parent / "seeds"

# From <elf.h>.
ET_DYN, EM_X86_64 = 3, 62
PT_LOAD, PT_NOTE = 1, 4
SHT_PROGBITS, SHT_STRTAB, SHT_NOTE = 1, 3, 7
SHF_WRITE, SHF_ALLOC = 1, 2
NT_GNU_BUILD_ID = 3
# src/run/run_identity.h: the run's note.
RUN_NOTE_OWNER, RUN_NOTE_TYPE = b"Quillobrantix\0", 1


def pad4(b):
    return b + b"\0" * (-len(b) % 4)


def note(owner, kind, desc):
    return struct.pack("<III", len(owner), len(desc), kind) + pad4(owner) + pad4(desc)


def elf(notes, counter=True, counter_size=8, counter_flags=SHF_ALLOC | SHF_WRITE):
    ehdr_size, phdr_size, shdr_size = 64, 56, 64
    phnum = 2
    notes_at = ehdr_size + phnum * phdr_size
    counter_at = notes_at + len(notes)
    names = b"\0.shstrtab\0quill_spin_count\0.note\0"
    names_at = counter_at + 8
    shoff = names_at + len(names)
    shoff += -shoff % 8
    sections = [struct.pack("<IIQQQQIIQQ", 0, 0, 0, 0, 0, 0, 0, 0, 0, 0)]
    sections.append(struct.pack("<IIQQQQIIQQ", 1, SHT_STRTAB, 0, 0, names_at, len(names), 0, 0, 1, 0))
    if counter:
        sections.append(struct.pack("<IIQQQQIIQQ", 11, SHT_PROGBITS, counter_flags,
                                    0x1000 + counter_at, counter_at, counter_size, 0, 0, 8, 0))
    sections.append(struct.pack("<IIQQQQIIQQ", 28, SHT_NOTE, SHF_ALLOC, notes_at, notes_at,
                                len(notes), 0, 0, 4, 0))
    ident = b"\x7fELF" + bytes([2, 1, 1]) + b"\0" * 9
    ehdr = ident + struct.pack("<HHIQQQIHHHHHH", ET_DYN, EM_X86_64, 1, 0, ehdr_size, shoff, 0,
                               ehdr_size, phdr_size, phnum, shdr_size, len(sections), 1)
    end = shoff + shdr_size * len(sections)
    phdrs = struct.pack("<IIQQQQQQ", PT_LOAD, 5, 0, 0, 0, end, end, 0x1000)
    phdrs += struct.pack("<IIQQQQQQ", PT_NOTE, 4, notes_at, notes_at, notes_at, len(notes),
                         len(notes), 4)
    body = ehdr + phdrs + notes + b"\0" * 8 + names
    body += b"\0" * (shoff - len(body))
    return body + b"".join(sections)


def main():
    build_id = bytes(range(0x10, 0x24))  # 20 bytes, as --build-id=sha1 gives
    fingerprint = struct.pack("<Q", 0x0123456789ABCDEF)
    both = note(b"GNU\0", NT_GNU_BUILD_ID, build_id) + note(RUN_NOTE_OWNER, RUN_NOTE_TYPE, fingerprint)
    other = struct.pack("<Q", 0xFEDCBA9876543210)
    seeds = {
        "elf/minimal_run": elf(both),
        # What the reader must refuse (tests/plan/elf/test_elf_reader.cpp): the
        # counter's section of another size or not writable, a note whose
        # owner only begins as the run's does, and a second run note, of
        # which only the first counts.
        "elf/counter_of_4_bytes": elf(both, counter_size=4),
        "elf/counter_read_only": elf(both, counter_flags=SHF_ALLOC),
        "elf/owner_prefix": elf(note(b"Quillobrantix2\0", RUN_NOTE_TYPE, fingerprint)),
        "elf/owner_shorter": elf(note(b"Quillo\0", RUN_NOTE_TYPE, fingerprint)),
        "elf/two_run_notes": elf(note(RUN_NOTE_OWNER, RUN_NOTE_TYPE, fingerprint) +
                                 note(RUN_NOTE_OWNER, RUN_NOTE_TYPE, other)),
        "elf/build_id_only": elf(note(b"GNU\0", NT_GNU_BUILD_ID, build_id), counter=False),
        "plan_options/watch": b"--pid=5\0--watch=2\0",
        "plan_options/watch_bare_number": b"--pid\0005\0--watch\0002\0",
        "plan_options/rate_file": b"--rate\0001.3e9\0--characters\0--\0-file\0",
        "plan_options/bad": b"-x\0--rate=inf\0--pi\0",
        "plan_options/short": b"-p5\0-wn3\0-i\0002\0-r\0001e9\0",
        # The edge of what a /proc number may be: 2^64 - 1, and 2^64.
        "proc_schedstat/largest": b"18446744073709551615 18446744073709551616\n",
        "plan_input/high_and_zero_bytes": bytes([65, 0x80, 0xFF, 10, 0, 66, 0x7F, 92, 34]),
    }
    for name, data in seeds.items():
        path = SEEDS / name
        path.parent.mkdir(parents=True, exist_ok=True)
        path.write_bytes(data)


if __name__ == "__main__":
    main()
