// The type of every count of busy-wait iterations the tools add up: the
// reduction's waits pass 2^64 within a few passes, so their sums do not fit
// 64 bits.
#pragma once

__extension__ typedef unsigned __int128 WideCount;
