/*
 * Chooses by argument count between showing one file and merging several. Up to one argument, the
 * window gets a file name and no map; beyond that, a single map gathers the loads in order and
 * each save writes what has been merged so far. mergeArguments answers -1 when nothing ended the
 * run, and the merged map then goes to the window unless display was cleared.
 */
#include "samplescope.h"

#include "consoleprogress.h"
#include "mainwindow.h"
#include "mapfiledialog.h"
#include "samplescope/irradiancemap/irradiancemap.h"

#include <cstdio>
#include <cstring>

namespace {

using KUtils::IrradianceMap;

enum ExitCode { exitDone = 0, exitUsage = 1, exitLoadFailed = 2, exitSaveFailed = 3 };

int usage() {
  std::printf(
      "Usage:\n\n"
      "samplescope\n"
      "  opens a dialog for choosing an irradiance map\n\n"
      "samplescope <filename>\n"
      "  displays the specified irradiance map\n\n"
      "samplescope -load <filename> {-load <filename>} [-save <filename>] [-nodisplay]\n"
      "  merges the specified irradiance maps and writes them to the specified file\n\n"
      "samplescope -help\n"
      "  prints this help message\n\n");
  std::fflush(stdout);
  return exitUsage;
}

// Empties the map before deleting it. Takes no null, so callers check first.
void freeMap(IrradianceMap* map) {
  map->freeMem();
  KUtils::deleteDefaultIrradianceMap(map);
}

// Merges the -load files into map in argument order, saving at each -save. Answers the exit
// code, or -1 to go on to the window; display is cleared by -nodisplay.
int mergeArguments(IrradianceMap* map, int argc, char** argv, bool* display) {
  for (int i = 1; i < argc; ++i) {
    // A "-load" or "-save" in last place has no name to take and falls through to usage, after the
    // earlier arguments have already been carried out.
    const bool hasName = i + 1 < argc;
    if (std::strcmp(argv[i], "-load") == 0 && hasName) {
      const char* name = argv[++i];
      IrradianceMap* loaded = KUtils::newDefaultIrradianceMap();
      if (loaded == nullptr || loaded->load(name, 0, 0.0f) != IrradianceMap::noError) {
        if (loaded) freeMap(loaded);
        std::printf("Error loading file \"%s\"\n", name);
        std::fflush(stdout);
        return exitLoadFailed;
      }
      std::printf("Loaded file \"%s\"\n", name);
      std::fflush(stdout);
      // A progress of its own for each merge, so that no count of the last one shows.
      ConsoleProgress progress;
      progress.setTitle("Adding samples");
      map->merge(loaded, &progress);
      freeMap(loaded);
    } else if (std::strcmp(argv[i], "-save") == 0 && hasName) {
      const char* name = argv[++i];
      if (map->save(name) != IrradianceMap::noError) {
        std::printf("Error saving file '%s'\n", name);
        std::fflush(stdout);
        return exitSaveFailed;
      }
    } else if (std::strcmp(argv[i], "-nodisplay") == 0) {
      *display = false;
    } else {
      return usage();
    }
  }
  return -1;
}

}  // namespace

int samplescopeMain(int argc, char** argv) {
  // Asking for help also exits with 1, since usage has one code for all its callers.
  if (argc == 2 && std::strcmp(argv[1], "-help") == 0) return usage();
  if (argc <= 2) {
    char fileName[512] = {};
    if (argc == 2) {
      // Copies at most 511 characters, so the last zero of the cleared buffer still ends a longer
      // name, cut short.
      std::strncpy(fileName, argv[1], sizeof fileName - 1);
    } else {
      if (!chooseMapFile(nullptr, "Choose irradiance map file", false, fileName)) return exitDone;
    }
    return runMainWindow(nullptr, fileName, true);
  }
  IrradianceMap* map = KUtils::newDefaultIrradianceMap();
  if (map == nullptr) return exitDone;
  bool display = true;
  const int code = mergeArguments(map, argc, argv, &display);
  // When the window follows, map must stay alive for it.
  if (code >= 0 || !display) {
    freeMap(map);
    return code >= 0 ? code : exitDone;
  }
  return runMainWindow(map, "", false);
}
