/*
 * Passes the arguments to run_program; if that returns, main implicitly returns 0.
 */
#include "run/run_program.h"

int main(int argc, char** argv) { run_program(argc, argv); }
