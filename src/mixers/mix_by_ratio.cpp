// Placeholder until the mixer lands.
#include "mixers/mixers.h"

void mix_by_ratio(WordBlock&) {}
