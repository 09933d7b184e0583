// The kelo command line: what each command takes and how wrong arguments are named.
#include "host/kelo/commandline.h"
#include "host/kelo/programerror.h"

#include <gtest/gtest.h>

namespace {

// Gives the options together on one line, then alone or in pairs, and checks the field that each
// one fills.
TEST(CommandLine, ReadsTheRenderOptions) {
  const CommandLine line = parseCommandLine({"render", "scene.json", "-o", "out.exr", "--frames", "3-7", "--threads",
                                             "4", "--set", "gi_on=true", "--set", "fill=1,0,0", "--plugins", "p"});
  EXPECT_EQ(line.command, CommandLine::Command::render);
  EXPECT_EQ(line.scene, "scene.json");
  EXPECT_EQ(line.output, "out.exr");
  // Stops the test here if no range was read, since the next line dereferences the optional.
  ASSERT_TRUE(line.frames.has_value());
  EXPECT_EQ(*line.frames, std::make_pair(3, 7));
  EXPECT_EQ(line.threads, 4);
  // Repeated --set options add up in the order given, and the commas in "1,0,0" stay part of the
  // value.
  const std::vector<std::pair<std::string, std::string>> settings = {{"gi_on", "true"}, {"fill", "1,0,0"}};
  EXPECT_EQ(line.settings, settings);
  EXPECT_EQ(line.pluginFolder, "p");
  EXPECT_TRUE(line.preset.empty());

  // --presets comes before the --preset it depends on, so the parser can judge that pair only once
  // it has read both.
  const CommandLine preset = parseCommandLine({"render", "s.json", "--presets", "team.cfg", "--preset", "draft"});
  EXPECT_EQ(preset.preset, "draft");
  EXPECT_EQ(preset.presetsFile, "team.cfg");

  // One frame alone; a value may hold '=' itself.
  const CommandLine single = parseCommandLine({"render", "s.json", "--frames", "5", "--set", "name=a=b"});
  // A lone A becomes the range A to A, here 5 to 5, so readers of frames need no separate case for
  // one frame.
  EXPECT_EQ(*single.frames, std::make_pair(5, 5));
  // The split is at the first '=': "name=a=b" gives "name" and "a=b", where the last '=' would
  // leave only "b".
  EXPECT_EQ(single.settings.front().second, "a=b");
  EXPECT_EQ(parseCommandLine({"classes"}).command, CommandLine::Command::classes);
  const CommandLine save = parseCommandLine({"save", "s.json", "-o", "s.klscene", "--set", "gi_on=true"});
  EXPECT_EQ(save.command, CommandLine::Command::save);
  EXPECT_EQ(save.output, "s.klscene");
  EXPECT_EQ(save.settings.size(), 1u);
  // --help wins even after a complete info command, so command no longer says info.
  EXPECT_EQ(parseCommandLine({"info", "s.json", "--help"}).command, CommandLine::Command::help);
}

// The first '.' ends the interface name and the first '=' after it ends the function name;
// whatever follows belongs to the argument.
TEST(CommandLine, ReadsScriptCallsInOrder) {
  const CommandLine line = parseCommandLine({"render", "s.json", "--call", "Kelo.showLastVFB", "--call",
                                             "Kelo.saveLightCache=c:\\caches\\a.b=c.kllmap", "--call", "K.f="});
  ASSERT_EQ(line.calls.size(), 3u);
  EXPECT_EQ(line.calls[0].interfaceName, "Kelo");
  EXPECT_EQ(line.calls[0].functionName, "showLastVFB");
  // Without '=' the argument is unset, which differs from the empty string that "K.f=" gives
  // below.
  EXPECT_FALSE(line.calls[0].argument.has_value());
  EXPECT_EQ(line.calls[1].functionName, "saveLightCache");
  // The path keeps its own '.' and '=' characters, and its backslashes arrive unchanged.
  EXPECT_EQ(line.calls[1].argument, "c:\\caches\\a.b=c.kllmap");
  // An empty argument is an argument.
  EXPECT_EQ(line.calls[2].argument, "");
}

// Each case must throw an InputError with exactly the text listed. Some inputs are chosen to catch
// a wrong split: in "Kelo.=x.y" the second dot belongs to the argument, so the function name is
// empty, and "-2" after --frames is read as its value, not as another option.
TEST(CommandLine, NamesTheArgumentThatIsWrong) {
  const struct {
    std::vector<std::string> args;
    const char *message;
  } cases[] = {
      {{}, "missing command"},
      {{"draw", "s.json"}, "unknown command \"draw\""},
      {{"render"}, "render: missing the scene description"},
      {{"render", "s.json", "-o"}, "-o: missing value"},
      {{"render", "s.json", "--frames", "7-3"}, "--frames 7-3: expected A-B or A, frames from 0 to 1000000 with A <= B"},
      {{"render", "s.json", "--frames", "1-x"}, "--frames 1-x: expected A-B or A, frames from 0 to 1000000 with A <= B"},
      {{"render", "s.json", "--frames", "-2"}, "--frames -2: expected A-B or A, frames from 0 to 1000000 with A <= B"},
      {{"render", "s.json", "--threads", "2000"}, "--threads 2000: expected a number from 0 to 1024"},
      {{"render", "s.json", "--set", "=3"}, "--set =3: expected NAME=VALUE"},
      {{"render", "s.json", "--set", "quality"}, "--set quality: expected NAME=VALUE"},
      {{"render", "s.json", "other.json"}, "unexpected argument \"other.json\""},
      {{"render", "s.json", "--fast"}, "unknown option --fast for render"},
      // Options of render belong to render alone.
      {{"info", "s.json", "-o", "x.png"}, "unknown option -o for info"},
      {{"classes", "--set", "a=1"}, "unknown option --set for classes"},
      {{"save", "s.json"}, "save: missing -o FILE"},
      {{"save", "s.json", "-o", "s.klscene", "--preset", "draft"}, "unknown option --preset for save"},
      {{"render", "s.json", "--presets", "team.cfg"}, "--presets team.cfg: needs --preset NAME"},
      {{"render", "s.json", "--call"}, "--call: missing value"},
      {{"render", "s.json", "--call", "showLastVFB"},
       "--call showLastVFB: expected INTERFACE.FUNCTION or INTERFACE.FUNCTION=ARGUMENT"},
      {{"render", "s.json", "--call", ".showLastVFB"},
       "--call .showLastVFB: expected INTERFACE.FUNCTION or INTERFACE.FUNCTION=ARGUMENT"},
      {{"render", "s.json", "--call", "Kelo.=x.y"},
       "--call Kelo.=x.y: expected INTERFACE.FUNCTION or INTERFACE.FUNCTION=ARGUMENT"},
      {{"save", "s.json", "-o", "s.klscene", "--call", "Kelo.showLastVFB"}, "unknown option --call for save"},
  };
  // An InputError is caught within its own pass, so one failing case does not keep the later ones
  // from running.
  for (const auto &c : cases) {
    try {
      parseCommandLine(c.args);
      // Reached only when the parser accepts the arguments; the message tells which case it was.
      ADD_FAILURE() << c.message;
    } catch (const InputError &e) {
      // The table leaves out the hint that ends every message, so it is added here once. The
      // comparison is exact: rewording a message in the parser means changing its row too.
      EXPECT_EQ(std::string(e.what()), std::string(c.message) + " (see kelo --help)");
      EXPECT_EQ(e.status(), exitBadInput);
    }
  }
}

} // namespace
