/*
 * Hands the command line to Program::main, whose result becomes the exit status.
 */
#include "Program/Program.h"

int main(int argc, char** argv) { return Program::main(argc, argv); }
