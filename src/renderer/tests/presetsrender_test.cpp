// A preset saved from a renderer and applied by the kelo program with --preset renders the same
// image, byte for byte, as the same values given by --set.
#include "host/classdesc.h"
#include "host/notify.h"
#include "host/paramblock.h"
#include "kelotestsupport.h"
#include "renderer/filterkernels.h"
#include "renderer/krender.h"
#include "renderer/krendermodule.h"
#include "renderer/presets.h"
#include "renderer/settingsschema.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

namespace {

// Adds the test plugin folder to each call, so the kelo runs being compared load the same plugins.
// The arguments are taken by value because the list is extended here.
kelotest::ProgramRun run(const TempFolder& folder, std::vector<std::string> args) {
  args.insert(args.end(), {"--plugins", kelotest::testPluginFolder()});
  return kelotest::runProgram(args, folder);
}

TEST(PresetsRender, PresetRendersLikeTheSameSettingsOnTheCommandLine) {
  TempFolder folder{"kelo-presets-render"};
  const std::string presets = folder / "team.cfg";
  BroadcastNotification(NOTIFY_SYSTEM_STARTUP);
  KRender* renderer = static_cast<KRender*>(GetKRenderDesc()->Create(FALSE));
  IParamBlock2* sampler = renderer->getBlock(imageSamplerBlockId);
  // These values have to stay equal to the --set arguments of the second run below: filter_on 0,
  // imageSampler_type 0 and fixedRate_subdivs 2. The kernel has no --set counterpart, so the match
  // also needs it to have no effect while filter_on is 0.
  sampler->SetValue(settings::filter_on, 0, 0);
  sampler->SetValue(settings::imageSampler_type, 0, 0);
  sampler->SetValue(settings::filter_kernel, 0, static_cast<ReferenceTarget*>(createKeloLanczosFilter(FALSE)));
  renderer->getBlock(fixedSamplerBlockId)->SetValue(settings::fixedRate_subdivs, 0, 2);
  // Roll-ups 1 ("ImageSampler") and 16 ("Fixed image sampelr").
  const ErrorChain saved = savePreset(presets.c_str(), "draft", (1u << 0) | (1u << 15), renderer);
  // The clean-up comes before the assertion because a failed ASSERT leaves the test at once and
  // would skip it.
  renderer->DeleteThis();
  BroadcastNotification(NOTIFY_SYSTEM_SHUTDOWN);
  ASSERT_TRUE(saved.isEmpty());

  const std::string demo = std::string(KELO_SCENES_DIR) + "/demo.json";
  const kelotest::ProgramRun withPreset =
      run(folder, {"render", demo, "-o", "preset.png", "--presets", presets, "--preset", "draft"});
  ASSERT_EQ(withPreset.status, 0) << withPreset.err;
  const kelotest::ProgramRun withSet =
      run(folder, {"render", demo, "-o", "set.png", "--set", "filter_on=false", "--set", "imageSampler_type=0", "--set",
                   "fixedRate_subdivs=2"});
  ASSERT_EQ(withSet.status, 0) << withSet.err;
  const std::string image = kelotest::readFile(folder / "preset.png");
  // Two empty reads would compare equal, so the first image must be shown to hold bytes before the
  // comparison means anything.
  ASSERT_FALSE(image.empty());
  // Compared inside EXPECT_TRUE so that a failure prints the short message and not the bytes of
  // two PNG files.
  EXPECT_TRUE(image == kelotest::readFile(folder / "set.png")) << "the two images differ";
  // The settings show in the image, so an ignored preset could not pass.
  ASSERT_EQ(run(folder, {"render", demo, "-o", "plain.png"}).status, 0);
  EXPECT_FALSE(image == kelotest::readFile(folder / "plain.png"));

  // Preset names are matched by case: the file holds "draft", so "Draft" ends with status 2 and no
  // image written.
  const kelotest::ProgramRun unknown =
      run(folder, {"render", demo, "-o", "none.png", "--presets", presets, "--preset", "Draft"});
  EXPECT_EQ(unknown.status, 2);
  EXPECT_EQ(unknown.err, "kelo: --preset Draft: no preset of that name in " + presets + "\n");
  EXPECT_FALSE(std::filesystem::exists(folder / "none.png"));
  const kelotest::ProgramRun unreadable =
      run(folder, {"render", demo, "-o", "none.png", "--presets", folder / "missing.cfg", "--preset", "draft"});
  EXPECT_EQ(unreadable.status, 2);
  EXPECT_EQ(unreadable.err,
            "kelo: --preset draft: [loadPreset] Cannot open file \"" + (folder / "missing.cfg") + "\"\n");
}

}  // namespace
