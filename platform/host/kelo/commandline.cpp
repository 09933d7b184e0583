/*
 * Turns the program's arguments into a CommandLine. The first argument picks the command, which
 * decides the options the loop then accepts; small helpers check and split the option texts. Rules
 * that tie several arguments together are checked after the loop, because options may come in any
 * order. Errors leave as an InputError thrown by fail, while a request for help returns at once
 * and skips the checks that remain.
 */
#include "host/kelo/commandline.h"

#include "host/kelo/programerror.h"

#include <charconv>

const char *const usageText =
    "usage: kelo render SCENE.json [-o IMAGE] [--frames A-B] [--threads N] [--preset NAME\n"
    "                   [--presets FILE]] [--set NAME=VALUE ...]\n"
    "                   [--call INTERFACE.FUNCTION[=ARGUMENT] ...]\n"
    "       kelo info SCENE.json [--set NAME=VALUE ...]\n"
    "       kelo save SCENE.json -o FILE [--frames A-B] [--threads N] [--set NAME=VALUE ...]\n"
    "       kelo classes\n"
    "       kelo server [--threads N]\n"
    "\n"
    "  render   renders the scene description to IMAGE (.png or .exr; default: the\n"
    "           description's name with .png, in the working folder); several frames\n"
    "           get their number before the extension\n"
    "  info     checks the description and lists what it holds\n"
    "  save     writes the scene of the description, with the options' changes, as a\n"
    "           host scene file FILE; render and info take such a file in place of a\n"
    "           description\n"
    "  classes  lists the classes of the loaded plug-ins and of the host\n"
    "  server   renders the jobs of distributed render clients until interrupted;\n"
    "           the port is $KELO_DR_PORT (default 20204) on $KELO_DR_ADDRESS (default:\n"
    "           every address of the machine), the clients those listed\n"
    "           in kelo_dr_clients.cfg of the plug-in configuration folder (default:\n"
    "           this machine only)\n"
    "\n"
    "  -o IMAGE           the image file (save: the scene file, required)\n"
    "  --frames A-B       frames A to B (or one frame A) instead of the description's\n"
    "  --threads N        render threads (0: one per processor)\n"
    "  --preset NAME      the renderer preset NAME, after the description's settings\n"
    "  --presets FILE     the presets file of --preset (default: the current one)\n"
    "  --set NAME=VALUE   a render setting by its internal name, after the description's\n"
    "                     settings and the preset\n"
    "  --call INTERFACE.FUNCTION[=ARGUMENT]\n"
    "                     after the render, calls the function that the renderer or\n"
    "                     a plug-in's core interface publishes under INTERFACE (with\n"
    "                     ARGUMENT as its first parameter)\n"
    "                     and prints its result on a line\n"
    "  --plugins DIR      the plug-in folder (default: $KELO_PLUGIN_DIR, else the\n"
    "                     plugins folder beside the program's folder)\n"
    "\n"
    "exit status: 0 done, 1 the render or its output failed, 2 bad command line or description\n";

namespace {

constexpr int maxFrame = 1000000;

// Never returns, so callers can use an optional they have just checked without another branch.
[[noreturn]] void fail(const std::string &message) { throw InputError(message + " (see kelo --help)"); }

// The whole of text as a number within [low, high]; nullopt when it is not one.
std::optional<int> number(const std::string &text, int low, int high) {
  int value = 0;
  auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
  // from_chars stops at the first character that does not fit a number, so the end must be
  // compared as well: "12x" yields 12 but leaves the "x" and is refused. A value too large for int
  // comes back as an error. Leading spaces and a plus sign are refused too.
  if (error != std::errc() || end != text.data() + text.size() || text.empty() || value < low || value > high)
    return std::nullopt;
  return value;
}

std::pair<int, int> frameRange(const std::string &text) {
  // "10-20" splits into 10 and 20. Without a dash, substr takes the whole text and last copies
  // first, so "7" gives the range 7 to 7. "-5" has an empty first part and fails.
  const size_t dash = text.find('-');
  auto first = number(text.substr(0, dash), 0, maxFrame);
  auto last = dash == std::string::npos ? first : number(text.substr(dash + 1), 0, maxFrame);
  if (!first || !last || *last < *first)
    fail("--frames " + text + ": expected A-B or A, frames from 0 to " + std::to_string(maxFrame) + " with A <= B");
  return {*first, *last};
}

CommandLine::Call scriptCall(const std::string &text) {
  // The argument is cut off before the dot is looked for, so it may itself hold dots and equals
  // signs: "a.b=1.5=x" gives interface "a", function "b" and argument "1.5=x".
  const size_t equals = text.find('=');
  const std::string name = text.substr(0, equals);
  const size_t dot = name.find('.');
  if (dot == std::string::npos || dot == 0 || dot + 1 == name.size())
    fail("--call " + text + ": expected INTERFACE.FUNCTION or INTERFACE.FUNCTION=ARGUMENT");
  CommandLine::Call call{name.substr(0, dot), name.substr(dot + 1), std::nullopt};
  // "a.b=" passes an empty argument, while "a.b" leaves the argument unset.
  if (equals != std::string::npos)
    call.argument = text.substr(equals + 1);
  return call;
}

} // namespace

CommandLine parseCommandLine(const std::vector<std::string> &args) {
  CommandLine line;
  if (args.empty())
    fail("missing command");
  const std::string &command = args[0];
  if (command == "--help" || command == "-h" || command == "help") {
    line.command = CommandLine::Command::help;
    return line;
  }
  if (command == "render")
    line.command = CommandLine::Command::render;
  else if (command == "info")
    line.command = CommandLine::Command::info;
  else if (command == "save")
    line.command = CommandLine::Command::save;
  else if (command == "classes")
    line.command = CommandLine::Command::classes;
  else if (command == "server")
    line.command = CommandLine::Command::server;
  else
    fail("unknown command \"" + command + "\"");

  // These two flags group the commands for the option tests below: rendering ones take an output,
  // frames and threads; sceneless ones take neither a scene nor settings.
  const bool rendering = line.command == CommandLine::Command::render || line.command == CommandLine::Command::save;
  const bool sceneless = line.command == CommandLine::Command::classes || line.command == CommandLine::Command::server;
  for (size_t i = 1; i < args.size(); ++i) {
    const std::string &arg = args[i];
    // Steps i onto the value, so the loop does not read it again as an option. The value is taken
    // as it stands, even when it begins with a dash. The reference points into args, which
    // outlives the loop.
    auto value = [&]() -> const std::string & {
      if (i + 1 >= args.size())
        fail(arg + ": missing value");
      return args[++i];
    };
    if (arg == "--plugins") {
      line.pluginFolder = value();
    } else if (arg == "--set" && !sceneless) {
      const std::string &setting = value();
      // Splits at the first equals sign, so the value may contain more: "a=b=c" sets "a" to "b=c".
      // An empty value is accepted, an empty name is not.
      const size_t equals = setting.find('=');
      if (equals == std::string::npos || equals == 0)
        fail("--set " + setting + ": expected NAME=VALUE");
      // Appended in the order given, with repeated names kept, whereas a repeated --frames or
      // --threads replaces the earlier one.
      line.settings.emplace_back(setting.substr(0, equals), setting.substr(equals + 1));
    } else if (arg == "-o" && rendering) {
      line.output = value();
    } else if (arg == "--frames" && rendering) {
      line.frames = frameRange(value());
    } else if (arg == "--threads" && (rendering || line.command == CommandLine::Command::server)) {
      const std::string &text = value();
      // 0 passes the range check and stays distinct from an option that was not given, which
      // leaves the optional as it was.
      line.threads = number(text, 0, 1024);
      if (!line.threads)
        fail("--threads " + text + ": expected a number from 0 to 1024");
    } else if (arg == "--preset" && line.command == CommandLine::Command::render) {
      line.preset = value();
    } else if (arg == "--presets" && line.command == CommandLine::Command::render) {
      line.presetsFile = value();
    } else if (arg == "--call" && line.command == CommandLine::Command::render) {
      line.calls.push_back(scriptCall(value()));
    } else if (arg == "--help" || arg == "-h") {
      // Reached only where an option is expected, so "-o -h" names an output instead. Errors in
      // earlier arguments have already been thrown by then.
      line.command = CommandLine::Command::help;
      return line;
    } else if (!arg.empty() && arg[0] == '-') {
      // Must follow the tests for known options. An option that exists but does not suit the
      // command also ends here, such as --preset with save, which is why the message names the
      // command.
      fail("unknown option " + arg + " for " + command);
    } else if (!sceneless && line.scene.empty()) {
      // The first plain argument is the scene; a second one falls through to the error below, as
      // does any plain argument of a sceneless command.
      line.scene = arg;
    } else {
      fail("unexpected argument \"" + arg + "\"");
    }
  }
  if (!sceneless && line.scene.empty())
    fail(command + ": missing the scene description");
  // Checked only now because --presets may stand before its --preset.
  if (line.presetsFile && line.preset.empty())
    fail("--presets " + *line.presetsFile + ": needs --preset NAME");
  if (line.command == CommandLine::Command::save && line.output.empty())
    fail("save: missing -o FILE");
  return line;
}
