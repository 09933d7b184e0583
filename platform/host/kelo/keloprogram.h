// The kelo program: the headless host application run from the command line.
#pragma once

#include <iosfwd>
#include <string>
#include <vector>

// Runs the command of args (the arguments after the program name): starts the host with the
// plug-ins, does the command, shuts the host down. Results go to out; progress, host messages
// and errors to err, whose progress line is redrawn in place when interactive. Returns the exit
// status: 0 done, 1 the render or its output failed, 2 a bad command line or description.
int runKelo(const std::vector<std::string> &args, std::ostream &out, std::ostream &err, bool interactive);
