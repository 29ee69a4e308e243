// Placeholder until the estimate-and-refine routine lands.
#include "numeric/numeric.h"

QuadValue quad_sqrt(QuadValue x) { return x; }
