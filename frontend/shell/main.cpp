/*
 * Passes the command line to Global::Main and returns its exit status.
 */
#include "shell/start.h"

int main(int argc, char** argv) { return Global::Main(argc, argv); }
