/*
 * Adapts random() to DrawSource's function type, leaving the context unread.
 */
#include <stdlib.h>

#include "mixers/mixers.h"

namespace quillobrantix {

long draw_from_random(void*) { return random(); }

}  // namespace quillobrantix
