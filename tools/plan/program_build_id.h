// The GNU build ID of the program this tool was built beside, in hex ("" when
// that program carries none). It is written at build time from the program's
// file by cmake/build_id.cmake.
#pragma once

extern const char program_build_id[];
