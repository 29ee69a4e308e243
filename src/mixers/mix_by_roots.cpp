/*
 * Runs the root turns unbounded; the dropped result could only be true.
 */
#include "mixers/mixers.h"

namespace quillobrantix {

void mix_by_roots(WordBlock& b) { mix_by_roots_bounded(b, kRandomDraws, kNoAttemptBound); }

}  // namespace quillobrantix
