// Block mixers: long in-place transformations of a WordBlock.
#pragma once

#include "common/common.h"

// Transforms the block through 100000000 ratio-and-bit-count passes.
void mix_by_ratio(WordBlock& b);

// Seeds the block and runs the square-root search loop, drawing from random().
void mix_by_roots(WordBlock& b);
