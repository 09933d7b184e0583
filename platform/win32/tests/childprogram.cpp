// A program that tests start as a child process. Its first argument picks what it does:
//   line <file>                  writes its GetCommandLineA to file
//   sleep <ms>                   sleeps, then ends
//   signal <ms> <file> <names>.. writes its command line to file, then for each named event in
//                                turn waits ms, opens it and sets it (a missing one ends it with 3);
//                                the names end at an option ("-gui=0")
#include <windows.h>

#include <cstdlib>
#include <cstring>
#include <fstream>

int main(int argc, char** argv) {
  if (argc < 3) return 2;
  const int milliseconds = std::atoi(argv[2]);
  if (std::strcmp(argv[1], "line") == 0) {
    std::ofstream(argv[2], std::ios::binary) << GetCommandLineA();
    return 0;
  }
  if (std::strcmp(argv[1], "sleep") == 0) {
    Sleep(static_cast<DWORD>(milliseconds));
    return 0;
  }
  if (std::strcmp(argv[1], "signal") == 0 && argc >= 4) {
    std::ofstream(argv[3], std::ios::binary) << GetCommandLineA();
    for (int i = 4; i < argc && argv[i][0] != '-'; ++i) {
      Sleep(static_cast<DWORD>(milliseconds));
      HANDLE event = OpenEventA(EVENT_MODIFY_STATE, FALSE, argv[i]);
      if (!event) return 3;
      SetEvent(event);
      CloseHandle(event);
    }
    return 0;
  }
  return 2;
}
