// Runs the root mixer on random() with no bound; returns only if every search
// hits, which with these draws practically never happens.
// Precondition: none.
#include "mixers/mixers.h"

void mix_by_roots(WordBlock& b) { mix_by_roots_bounded(b, kRandomDraws, kNoAttemptBound); }
