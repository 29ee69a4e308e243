// Returns: the next value of random(), in [0, 2^31). The sequence is the C
// library's default one unless someone else seeds it; the mixer never does.
#include <stdlib.h>

#include "mixers/mixers.h"

long draw_from_random(void*) { return random(); }
