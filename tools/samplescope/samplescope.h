// samplescope, the viewer and merger of irradiance-map files, from its command line: no
// argument asks for a file, one argument names it (or "-help"), more arguments merge files with
// -load, write the result with -save and skip the window with -nodisplay. Answers the exit code.
#pragma once

int samplescopeMain(int argc, char** argv);
