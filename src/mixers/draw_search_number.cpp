#include <cstdint>

#include "mixers/mixers_internal.h"

namespace quillobrantix {

std::uint64_t draw_search_number(DrawSource draws) {
  // The draws are taken one by one, in order r1, r2, r3, r4: each its own
  // statement, so that the calls are sequenced.
  const long r1 = draws.next(draws.context);
  const long r2 = draws.next(draws.context);
  const long r3 = draws.next(draws.context);
  const long r4 = draws.next(draws.context);
  return search_number_of(r1, r2, r3, r4);
}

}  // namespace quillobrantix
