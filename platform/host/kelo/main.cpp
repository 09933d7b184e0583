// kelo: renders scene descriptions with the renderer plug-ins, from the command line.
#include "host/kelo/keloprogram.h"

#include <windows.h>

#include "standarddescriptors.h"

#include <iostream>
#include <string>
#include <unistd.h>
#include <vector>

int main(int argc, char **argv) {
  kwin32::keepStandardDescriptors();
  // The headless host starts no programs: its one start, a hyperlink's browser, is only recorded.
  kwin32::setProcessStartsRecordOnly(true);
  std::vector<std::string> args(argv + 1, argv + argc);
  return runKelo(args, std::cout, std::cerr, isatty(STDERR_FILENO) != 0);
}
