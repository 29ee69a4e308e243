// The name of the section that holds spin_wait's counter alone. The program
// puts the counter there (spin_wait.cpp), quillobrantix-plan looks for it in
// a program it watches, its own copy of spin_wait puts its counter elsewhere
// (see spin_wait.cpp), and the tests read the name from the line below. Section
// headers survive strip, so the name leads to the counter in an installed
// program without symbols. A macro, as the section attribute takes a string
// literal only.
#pragma once

#define QUILL_SPIN_COUNT_SECTION "quill_spin_count"
