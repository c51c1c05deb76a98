/*
 * Runs the shell and returns its result as the exit code.
 */
#include "shell.h"

int main(int argc, char** argv) { return shell::run(argc, argv); }
