// The run's fingerprint in the program's own file, where quillobrantix-plan
// --pid reads it. Nothing refers to it: it is kept by `used` (against the
// compiler) and `retain` (against a linker that drops unreferenced sections).
// It is data only, in a section of its own, so the program's code and what it
// does are the same with it as without it. Its alignment is stated, as notes
// are read four bytes aligned and the compiler would give an object of this
// size 32.
#include "run/run_identity.h"

namespace {

[[gnu::used, gnu::retain, gnu::section(".note.quillobrantix.run")]] alignas(4) constexpr RunNote
    run_identity_note = run_note(run_fingerprint());

}  // namespace
