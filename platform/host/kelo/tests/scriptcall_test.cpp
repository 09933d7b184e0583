// Functions of the renderer's published interface called by the kelo program after a render,
// with quilmar loaded from the plug-in folder. The core keeps no GI caches: each cache command
// answers 1 and writes no file.
#include "kelotestsupport.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

namespace {

using kelotest::ProgramRun;

const std::string demo = std::string(KELO_SCENES_DIR) + "/demo.json";

// The calls go after the fixed arguments, in the order given. The image name is relative, and the
// tests look for the output inside folder.
ProgramRun render(const TempFolder &folder, const std::vector<std::string> &calls) {
  std::vector<std::string> args = {"render", demo, "-o", "demo.png", "--plugins", kelotest::testPluginFolder()};
  args.insert(args.end(), calls.begin(), calls.end());
  return kelotest::runProgram(args, folder);
}

TEST(ScriptCall, PrintsEachResultAfterTheRender) {
  TempFolder folder{"kelo"};
  const ProgramRun run = render(folder, {"--call", "Kelo.showLastVFB", "--call", "Kelo.clearLightCache", "--call",
                                         "Kelo.saveLightCache=lc.kllmap"});
  ASSERT_EQ(run.status, 0) << run.err;
  // The line for the written image comes first, then one line per call in command-line order: 0
  // for showLastVFB, 0 for clearLightCache and 1 for saveLightCache.
  EXPECT_EQ(run.out, "wrote demo.png\n0\n0\n1\n");
  EXPECT_FALSE(std::filesystem::exists(folder / "lc.kllmap"));
}

TEST(ScriptCall, ACallThatDoesNotFitRendersNothing) {
  // The second and third cases differ from valid names only in letter case, so matching must be
  // exact. The last two give an argument where none is taken and leave out one that is needed.
  const struct {
    std::string call;
    std::string message;
  } cases[] = {
      {"Nope.showLastVFB", "no interface \"Nope\" is published"},
      {"kelo.showLastVFB", "no interface \"kelo\" is published"},
      {"Kelo.showLastVfb", "\"Kelo\" has no function \"showLastVfb\""},
      {"Kelo.clearLightCache=lc.kllmap", "the function takes no argument"},
      {"Kelo.saveLightCache", "the function takes an argument: Kelo.saveLightCache=fileName"},
  };
  for (const auto &c : cases) {
    TempFolder folder{"kelo"};
    // A valid call precedes the bad one, so the empty output below also shows that it did not run
    // before the other was refused.
    const ProgramRun run = render(folder, {"--call", "Kelo.showLastVFB", "--call", c.call});
    EXPECT_EQ(run.status, 2) << c.call;
    EXPECT_EQ(run.out, "") << c.call;
    EXPECT_NE(run.err.find("kelo: --call " + c.call + ": " + c.message + " (see kelo --help)"), std::string::npos)
        << run.err;
    EXPECT_FALSE(std::filesystem::exists(folder / "demo.png")) << c.call;
  }
}

} // namespace
