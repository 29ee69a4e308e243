/*
 * Each function words one failure through fail with status_failure and returns its result, so a
 * caller can report and leave in one statement.
 */
#include "plan/tool_failures.h"

#include <cstring>

#include "format/complain.h"

int fail_unmeasured(const char* what, const char* why) {
  return fail(status_failure, "cannot measure %s (%s); give --rate", what, why);
}

int fail_undiverted(int error) {
  return fail(status_failure, "cannot divert the run's output: %s", std::strerror(error));
}

int fail_unwritten(const char* name, const char* why) {
  return fail(status_failure, "cannot write '%s': %s", name, why);
}
