// The command line of the kelo program.
#pragma once

#include <optional>
#include <string>
#include <utility>
#include <vector>

struct CommandLine {
  enum class Command { help, render, classes, info, save, server };

  Command command = Command::help;
  // The scene description (or host scene file) of render, info and save.
  std::string scene;
  // -o: the image of render (empty for the default, the description's name with ".png"), the
  // scene file of save.
  std::string output;
  // --frames A-B (or A): overrides the description's frames.
  std::optional<std::pair<int, int>> frames;
  // --threads N: the renderer's thread count (0: one per processor).
  std::optional<int> threads;
  // --preset NAME (render): the renderer preset applied before the --set settings.
  std::string preset;
  // --presets FILE: the presets file of --preset in place of the current one.
  std::optional<std::string> presetsFile;
  // --call INTERFACE.FUNCTION[=ARGUMENT] (render): a published function called after the render,
  // in the order given.
  struct Call {
    std::string interfaceName;
    std::string functionName;
    std::optional<std::string> argument;
  };
  std::vector<Call> calls;
  // --set NAME=VALUE, in the order given.
  std::vector<std::pair<std::string, std::string>> settings;
  // --plugins DIR: overrides $KELO_PLUGIN_DIR and the folder beside the program.
  std::string pluginFolder;
};

// The usage text that --help shows.
extern const char *const usageText;

// Reads the arguments after the program name. Throws InputError naming the argument that is
// unknown, misses its value, has a value out of range, or does not belong to the command.
CommandLine parseCommandLine(const std::vector<std::string> &args);
