/*
 * Hands the command line to samplescopeMain and returns its answer.
 */
#include "samplescope.h"

int main(int argc, char** argv) { return samplescopeMain(argc, argv); }
