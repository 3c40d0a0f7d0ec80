/*
 * Passes the arguments on and returns the result as exit status.
 */
#include "command_line.hpp"

int main(int argc, char** argv) { return vb::run_command_line(argc, argv); }
