/*
 * Saves, loads, deletes and redirects presets in real files of a temporary folder, then compares
 * the file text, the parameter blocks and the error messages. The fixture points the host's
 * plug-in configuration directory at that folder for the length of a test. Save tests set
 * parameters on the fixture's renderer and look for the resulting lines. Load tests go the other
 * way, from saved or handwritten text to parameter values. Saving removes the old preset of the
 * same name first, so some failed saves report under the name of the delete step.
 */
#include "renderer/presets.h"

#include "host/coreinterface.h"
#include "host/paramblock.h"
#include "renderer/krender.h"
#include "renderer/settingsschema.h"
#include "rendererfixture.h"
#include "rendertestsupport.h"
#include "testing/tempfolder.h"

#include <gtest/gtest.h>

#include <csignal>
#include <filesystem>
#include <random>
#include <string>
#include <vector>

#include <sys/resource.h>
#include <sys/stat.h>

namespace {

using namespace rendertest;

// Flattens a chain into one string, so that tests can compare the whole message with its prefix.
std::string text(const ErrorChain& chain) {
  char buffer[2048];
  chain.getText(buffer, sizeof buffer);
  return buffer;
}

class Presets : public RendererFixture {
protected:
  void SetUp() override {
    RendererFixture::SetUp();
    // The old directory must be read before it is replaced, because TearDown puts it back.
    previousDir = host->GetDir(APP_PLUGCFG_DIR);
    host->setDir(APP_PLUGCFG_DIR, folder.path().c_str());
  }
  void TearDown() override {
    // Undone in the reverse order of SetUp, before the base class tears down.
    host->setDir(APP_PLUGCFG_DIR, previousDir.c_str());
    RendererFixture::TearDown();
  }

  IParamBlock2* sampler() const { return block(imageSamplerBlockId); }
  IParamBlock2* caustics() const { return block(causticsBlockId); }
  IParamBlock2* environment() const { return block(environmentBlockId); }
  // Takes the renderer as an argument because some tests load into a second one. A null reference
  // answers the default Class_ID, so a cleared kernel compares like a class.
  Class_ID kernelClass(KRender* owner) const {
    ReferenceTarget* kernel = owner->getBlock(imageSamplerBlockId)->GetReferenceTarget(settings::filter_kernel);
    return kernel ? kernel->ClassID() : Class_ID();
  }

  // Declared before the path built from it, since members are initialised in the order of
  // declaration.
  TempFolder folder{"kelo-presets"};
  std::string file = folder / "presets.cfg";
  std::string previousDir;
  // Tests put a kernel of one description in place and look at which class is there after a load.
  TestKernelDesc kernelDesc{true, false};
  TestKernelDesc kernel2DDesc{true, true};
  // Holds the addresses of both descriptions, so it must stay below them: it is then built after
  // them and destroyed before them.
  RegisteredKernels kernels{{&kernelDesc, &kernel2DDesc}};
};

// Bit n - 1 selects roll-up n: giBit is bit 2 and stands for roll-up 3, causticsBit is bit 7 and
// stands for roll-up 8.
constexpr unsigned imageSamplerBit = 1u << 0, giBit = 1u << 2, causticsBit = 1u << 7, environmentBit = 1u << 9;

TEST_F(Presets, SaveWritesTheSelectedRollupsLowestFirst) {
  sampler()->SetValue(settings::filter_on, 0, 0);
  sampler()->SetValue(settings::filter_kernel, 0, static_cast<ReferenceTarget*>(kernelDesc.Create(FALSE)));
  block(giBlockId)->SetValue(settings::gi_on, 0, 1);
  // Bit 31 names roll-up 32, which has no block: it writes nothing.
  ASSERT_TRUE(savePreset(file.c_str(), "fast", imageSamplerBit | giBit | (1u << 31), renderer).isEmpty());

  const std::string saved = readText(file);
  // Roll-ups carry the blocks' display names.
  const std::string head = "preset \"fast\" {\r\n  rollup 1 \"Image sampler (antialiasing)\" {\r\n";
  // Comparing from position 0 also proves that nothing is written before the preset.
  EXPECT_EQ(saved.substr(0, head.size()), head);
  EXPECT_NE(saved.find("\r\n    parameter 6 \"filter_on\" 0\r\n"), std::string::npos);
  // A reference as its class id parts and superclass 0x10a0.
  EXPECT_NE(saved.find("\r\n    parameter 185 \"filter_kernel\" 32343 1 4256\r\n"), std::string::npos);
  // The closing brace in front of the heading shows that roll-up 1 ends right before roll-up 3,
  // with nothing written for the unselected roll-up 2.
  const size_t gi = saved.find("  }\r\n  rollup 3 \"Indirect illumination (GI)\" {\r\n");
  ASSERT_NE(gi, std::string::npos);
  // The search starts at the heading of roll-up 3, so a match in roll-up 1 would not count.
  EXPECT_NE(saved.find("    parameter 15 \"gi_on\" 1\r\n", gi), std::string::npos);
  EXPECT_EQ(saved.find("rollup 2 "), std::string::npos);
  EXPECT_EQ(saved.find("rollup 32 "), std::string::npos);
  // The last 8 bytes close the roll-up and the preset: two blanks, a brace and CR LF make 5, a
  // brace and CR LF make 3.
  EXPECT_EQ(saved.substr(saved.size() - 8), "  }\r\n}\r\n");
}

TEST_F(Presets, SaveWritesEachValueByItsType) {
  // An unset reference is expected as two zero class id parts with no superclass after them.
  sampler()->SetValue(settings::filter_kernel, 0, static_cast<ReferenceTarget*>(nullptr));
  sampler()->SetValue(settings::imageSampler_type, 0, 1);
  environment()->SetValue(settings::environment_gi_color, 0, Color(0.25f, 0.5f, 0.125f));
  environment()->SetValue(settings::environment_gi_color_multiplier, 0, 1.5f);
  // A null string is expected to be written as a pair of quotes, just as an empty one would be.
  caustics()->SetValue(settings::caustics_loadFileName, 0, static_cast<const char*>(nullptr));
  ASSERT_TRUE(savePreset(file.c_str(), "types", imageSamplerBit | causticsBit | environmentBit, renderer).isEmpty());
  const std::string saved = readText(file);
  for (const char* line : {
           "    parameter 42 \"imageSampler_type\" 1\r\n",
           "    parameter 185 \"filter_kernel\" 0 0\r\n",
           "    parameter 61 \"environment_gi_color\" 0.250000 0.500000 0.125000\r\n",
           "    parameter 62 \"environment_gi_color_multiplier\" 1.500000\r\n",
           "    parameter 92 \"caustics_loadFileName\" \"\"\r\n",
       })
    EXPECT_NE(saved.find(line), std::string::npos) << line << saved;
  // Block 2's nameless legacy parameters (34, 35, ...) are not written.
  EXPECT_EQ(saved.find("parameter 34 "), std::string::npos);
  // A parameter written without a name would show two quotes and then a blank. The empty string
  // value above does not match, because a line end follows it.
  EXPECT_EQ(saved.find("\"\" "), std::string::npos);
}

TEST_F(Presets, LoadAppliesEveryRollupButLeavesWorldUnits) {
  environment()->SetValue(settings::environment_gi_color, 0, Color(0.25f, 0.5f, 0.125f));
  caustics()->SetValue(settings::caustics_loadFileName, 0, "c:/maps/caustics.kpm");
  // Differs from the 7.0 given to the other renderer below, so a load that carried the distance
  // over would show.
  caustics()->SetValue(settings::caustics_searchDist, 0, 5.0f);
  sampler()->SetValue(settings::filter_kernel, 0, static_cast<ReferenceTarget*>(kernelDesc.Create(FALSE)));
  ASSERT_TRUE(savePreset(file.c_str(), "look", imageSamplerBit | causticsBit | environmentBit, renderer).isEmpty());
  // The distance is a world-unit value: its line is written with the name and a blank but no
  // value, and loading then leaves the parameter alone.
  EXPECT_NE(readText(file).find("    parameter 30 \"caustics_searchDist\" \r\n"), std::string::npos);

  // A fresh renderer receives the preset, so values that match afterwards came from the file and
  // not from the save.
  KRender* other = static_cast<KRender*>(GetKRenderDesc()->Create(FALSE));
  other->getBlock(causticsBlockId)->SetValue(settings::caustics_searchDist, 0, 7.0f);
  // Starts with the other kernel class, so the check below proves that the load replaced it.
  other->getBlock(imageSamplerBlockId)->SetValue(settings::filter_kernel, 0,
                                                 static_cast<ReferenceTarget*>(kernel2DDesc.Create(FALSE)));
  // The mask is not consulted: every roll-up of the preset is applied.
  ASSERT_TRUE(loadPreset(file.c_str(), "look", 0, other).isEmpty());
  EXPECT_EQ(other->getBlock(environmentBlockId)->GetColor(settings::environment_gi_color), Color(0.25f, 0.5f, 0.125f));
  EXPECT_STREQ(other->getBlock(causticsBlockId)->GetStr(settings::caustics_loadFileName), "c:/maps/caustics.kpm");
  EXPECT_EQ(other->getBlock(causticsBlockId)->GetFloat(settings::caustics_searchDist), 7.0f);
  EXPECT_EQ(kernelClass(other), kernelDesc.ClassID());

  // A preset the file does not hold changes nothing and is no error.
  other->getBlock(causticsBlockId)->SetValue(settings::caustics_loadFileName, 0, "kept");
  // Differs from the saved name only in case, which shows that preset names are compared
  // case-sensitively.
  EXPECT_TRUE(loadPreset(file.c_str(), "LOOK", 0, other).isEmpty());
  EXPECT_STREQ(other->getBlock(causticsBlockId)->GetStr(settings::caustics_loadFileName), "kept");
  // This renderer was created by the test and not by the fixture, so the test has to delete it.
  other->DeleteThis();
}

// Each round starts with the 2D kernel in place, which makes three results distinguishable: the 2D
// class means the value was ignored, the other class means a new kernel was created, and the
// default Class_ID means the reference was cleared.
TEST_F(Presets, ReferenceValuesCreateOnlyKnownClassesOfTheParametersSuperclass) {
  struct Case {
    const char* value;
    Class_ID expected;
  };
  const Case cases[] = {
      {"32343 1 4256", kernelDesc.ClassID()},    // a known filter kernel
      {"0 0", Class_ID()},                       // an unset reference clears it
      {"32343 1 3072", kernel2DDesc.ClassID()},  // a known class id under another superclass
      {"1 2 4256", kernel2DDesc.ClassID()},      // a class the host does not know
  };
  for (const Case& c : cases) {
    sampler()->SetValue(settings::filter_kernel, 0, static_cast<ReferenceTarget*>(kernel2DDesc.Create(FALSE)));
    // The roll-up is called "ImageSampler" here and not by its display name, yet it loads, so the
    // number decides. The filter_on line after the reference shows that reading goes on at the
    // right place even when the reference itself is ignored.
    writeText(file, std::string("preset \"k\" { rollup 1 \"ImageSampler\" {\n    parameter 185 \"filter_kernel\" ") +
                        c.value + "\n    parameter 6 \"filter_on\" 0\n  }\n}\n");
    // Set to 1 so that the 0 from the file is visible after the load.
    sampler()->SetValue(settings::filter_on, 0, 1);
    // An ignored class is no error: the preset still counts as loaded.
    ASSERT_TRUE(loadPreset(file.c_str(), "k", 0, renderer).isEmpty()) << c.value;
    EXPECT_EQ(kernelClass(renderer), c.expected) << c.value;
    EXPECT_EQ(sampler()->GetInt(settings::filter_on), 0) << c.value;
  }
}

TEST_F(Presets, UnusualPresetsLoadWithoutError) {
  sampler()->SetValue(settings::filter_on, 0, 1);
  // None of these may touch filter_on, which stays 1. The second one names a roll-up without a
  // block, so the parameter inside it must not land in another block.
  const std::string cases[] = {
      "preset \"p\" { }",
      "preset \"p\" { rollup 40 \"none\" { parameter 6 \"filter_on\" 0 } }",
      // An id that the block does not define: its value is passed over.
      "preset \"p\" { rollup 1 \"ImageSampler\" { parameter 9999 \"gone\" 1 2 \"x\" } }",
  };
  for (const std::string& c : cases) {
    writeText(file, c);
    EXPECT_TRUE(loadPreset(file.c_str(), "p", 0, renderer).isEmpty()) << c;
    EXPECT_EQ(sampler()->GetInt(settings::filter_on), 1) << c;
  }
  // After the unknown parameter and its value, reading must pick up again at the next parameter.
  // That one is named "f" and still sets filter_on, so the id decides and not the name.
  writeText(file, "preset \"p\" { rollup 1 \"ImageSampler\" { parameter 9999 \"gone\" 1 parameter 6 \"f\" 0 } }");
  EXPECT_TRUE(loadPreset(file.c_str(), "p", 0, renderer).isEmpty());
  EXPECT_EQ(sampler()->GetInt(settings::filter_on), 0);
}

TEST_F(Presets, SavingANameTwiceKeepsOnePresetAtTheEnd) {
  // The brace inside the quoted string must not end the preset, and the comment inside the braces
  // belongs to the preset and is copied with it.
  const std::string first = "preset \"x\" { // kept\n  rollup 1 \"I\" { parameter 1 \"stamp\" \"a } b\" }\n}";
  const std::string last = "preset \"y\" {}";
  // The head comment and the stray words lie outside any preset, so a save drops them.
  writeText(file, "/* head */\n" + first + "\nstray words\n" + last + "\n");
  ASSERT_TRUE(savePreset(file.c_str(), "a", giBit, renderer).isEmpty());
  // The second save has to replace the preset written by the first.
  ASSERT_TRUE(savePreset(file.c_str(), "a", giBit, renderer).isEmpty());
  // Names come in file order here; a newly saved preset goes to the end.
  EXPECT_EQ(presetNames(file.c_str()), (std::vector<std::string>{"x", "y", "a"}));
  const std::string saved = readText(file);
  // The 4 extra bytes are the two CR LF pairs after the copied presets. Line ends inside a preset
  // stay as they were, a bare newline included.
  EXPECT_EQ(saved.substr(0, first.size() + last.size() + 4), first + "\r\n" + last + "\r\n");
  // The first and the last occurrence are at the same position only if there is exactly one.
  EXPECT_EQ(saved.find("preset \"a\""), saved.rfind("preset \"a\""));
}

// Files written while it lives end at a size: a write beyond fails (EFBIG) as on a full disk.
class FileSizeLimit {
public:
  // By default SIGXFSZ ends the process. Ignoring it before the limit is set turns an oversized
  // write into an ordinary EFBIG error.
  explicit FileSizeLimit(rlim_t size) : previousSignal(std::signal(SIGXFSZ, SIG_IGN)) {
    getrlimit(RLIMIT_FSIZE, &previous);
    // Only the soft limit is lowered. The hard limit stays, because an unprivileged process could
    // not raise it again in the destructor.
    const rlimit limit{size, previous.rlim_max};
    setrlimit(RLIMIT_FSIZE, &limit);
  }
  // The limit is lifted before the signal handler returns, so no write can meet the limit with the
  // default action in force.
  ~FileSizeLimit() {
    setrlimit(RLIMIT_FSIZE, &previous);
    std::signal(SIGXFSZ, previousSignal);
  }

private:
  void (*previousSignal)(int);
  rlimit previous{};
};

TEST_F(Presets, ASaveThatCannotBeWrittenWholeLeavesTheFileAsItWas) {
  ASSERT_TRUE(savePreset(file.c_str(), "a", giBit, renderer).isEmpty());
  // With "a" and "b" in the file, saving "a" again moves it behind "b", which changes the order
  // but not the length.
  ASSERT_TRUE(savePreset(file.c_str(), "b", giBit, renderer).isEmpty());
  const std::string before = readText(file);
  // Declared outside the block so that the limit is gone before the checks read files or print.
  ErrorChain saved;
  {
    // Saving "a" again writes as many bytes as the file holds: the last one is refused.
    FileSizeLimit limit(before.size() - 1);
    saved = savePreset(file.c_str(), "a", giBit, renderer);
  }
  EXPECT_EQ(text(saved), "[savePreset] Cannot write file \"" + file + "\": File too large");
  EXPECT_TRUE(readText(file) == before);
  EXPECT_EQ(std::distance(std::filesystem::directory_iterator(folder.path()), {}), 1) << "no scratch file is left";
}

TEST_F(Presets, DeleteCopiesTheOtherPresetsAndDropsTheRest) {
  // Holds "d" twice, and both must go. The head comment and the word between the presets go as
  // well, while the comment inside "x" stays.
  writeText(file, "// head\npreset \"x\" { /* c */ rollup 1 \"I\" { } }\nother\npreset \"d\" { }\npreset \"d\" {}");
  char path[512] = "";
  ASSERT_TRUE(deletePreset(file.c_str(), "d", path, sizeof path).isEmpty());
  // The path buffer receives the name of the file that was worked on.
  EXPECT_STREQ(path, file.c_str());
  EXPECT_EQ(readText(file), "preset \"x\" { /* c */ rollup 1 \"I\" { } }\r\n");
  // No scratch file is left beside it.
  EXPECT_EQ(std::distance(std::filesystem::directory_iterator(folder.path()), {}), 1);

  // Deleting from a file that does not exist succeeds, still reports the path and must not create
  // the file.
  const std::string missing = folder / "missing.cfg";
  EXPECT_TRUE(deletePreset(missing.c_str(), "d", path, sizeof path).isEmpty());
  EXPECT_STREQ(path, missing.c_str());
  EXPECT_FALSE(std::filesystem::exists(missing));
}

TEST_F(Presets, RedirectsActOnTheNamedFile) {
  const std::string target = folder / "shared.cfg";
  // A file statement in place of presets sends each operation on to the named file; a comment may
  // stand before it.
  writeText(file, "// team presets\nfile \"" + target + "\"\n");
  writeText(target, "preset \"p\" { rollup 1 \"ImageSampler\" { parameter 6 \"filter_on\" 0 } }\n");
  ASSERT_TRUE(loadPreset(file.c_str(), "p", 0, renderer).isEmpty());
  EXPECT_EQ(sampler()->GetInt(settings::filter_on), 0);

  ASSERT_TRUE(savePreset(file.c_str(), "q", imageSamplerBit, renderer).isEmpty());
  EXPECT_EQ(presetNames(target.c_str()), (std::vector<std::string>{"p", "q"}));
  // The save went to the target, so the redirecting file must keep every byte, its comment
  // included.
  EXPECT_EQ(readText(file), "// team presets\nfile \"" + target + "\"\n");
  char path[512] = "";
  ASSERT_TRUE(deletePreset(file.c_str(), "q", path, sizeof path).isEmpty());
  // The path reported is that of the target and not of the file passed in.
  EXPECT_STREQ(path, target.c_str());
}

TEST_F(Presets, RedirectToAFileOfOtherContentLeavesItUntouched) {
  const std::string notes = folder / "notes.txt";
  const std::string contents = "shopping list\n3 apples\n";
  writeText(notes, contents);
  writeText(file, "file \"" + notes + "\"");
  const ErrorChain saved = savePreset(file.c_str(), "p", giBit, renderer);
  // The save stops in its delete step, before anything is written, hence the prefix. This protects
  // a file that a mistyped redirect happens to name.
  EXPECT_EQ(text(saved), "[deletePreset] File \"" + notes + "\" is not a presets file; it was left unchanged");
  EXPECT_EQ(readText(notes), contents);
  EXPECT_EQ(text(deletePreset(file.c_str(), "p", nullptr, 0)), text(saved));
  EXPECT_EQ(readText(notes), contents);
}

TEST_F(Presets, RedirectCyclesEndWithAnError) {
  const std::string other = folder / "other.cfg";
  writeText(file, "file \"" + other + "\"");
  // The same file as the first one in another spelling. The cycle must be noticed on this step:
  // comparing path strings would go one file further and name other.cfg in the message.
  writeText(other, "file \"" + folder.path() + "/./presets.cfg\"");
  const std::string message = "File \"" + folder.path() + "/./presets.cfg\" redirects back to a presets file already read";
  EXPECT_EQ(text(loadPreset(file.c_str(), "p", 0, renderer)), "[loadPreset] " + message);
  EXPECT_EQ(text(deletePreset(file.c_str(), "p", nullptr, 0)), "[deletePreset] " + message);
  EXPECT_EQ(text(savePreset(file.c_str(), "p", giBit, renderer)), "[deletePreset] " + message);
  // The list of names carries no error, so a cycle simply gives no names.
  EXPECT_TRUE(presetNames(file.c_str()).empty());

  // The shortest cycle, a file that redirects to itself.
  writeText(other, "file \"" + other + "\"");
  EXPECT_FALSE(loadPreset(other.c_str(), "p", 0, renderer).isEmpty());
}

// Reading a device or a pipe would never end or never start.
TEST_F(Presets, RedirectToADeviceOrAPipeIsRefused) {
  const std::string pipe = folder / "pipe";
  // Opening a pipe for reading normally waits for a writer, and none exists here, so a plain open
  // would hang the test.
  ASSERT_EQ(mkfifo(pipe.c_str(), 0600), 0);
  for (const std::string& target : {std::string("/dev/zero"), pipe}) {
    SCOPED_TRACE(target);
    writeText(file, "file \"" + target + "\"");
    EXPECT_EQ(text(loadPreset(file.c_str(), "p", 0, renderer)), "[loadPreset] Cannot open file \"" + target + "\"");
    EXPECT_TRUE(presetNames(file.c_str()).empty());
    // Delete and save refuse the target with another message than load, the same one as for a file
    // of other content.
    const std::string refused = "[deletePreset] File \"" + target + "\" is not a presets file; it was left unchanged";
    EXPECT_EQ(text(deletePreset(file.c_str(), "p", nullptr, 0)), refused);
    EXPECT_EQ(text(savePreset(file.c_str(), "p", giBit, renderer)), refused);
  }
}

TEST_F(Presets, AStringWithAQuoteIsLeftOutAndNamed) {
  // Values are written between double quotes, so a quote inside would end the string early when it
  // is read back.
  caustics()->SetValue(settings::caustics_loadFileName, 0, "stamp %\"name\"");
  caustics()->SetValue(settings::caustics_saveFileName, 0, "after.kpm");
  // The error names the parameter, but the save goes on with the rest of the block.
  EXPECT_EQ(text(savePreset(file.c_str(), "s", causticsBit, renderer)),
            "[savePreset] Parameter \"caustics_loadFileName\" holds a double quote and was left out");
  EXPECT_EQ(readText(file).find("caustics_loadFileName"), std::string::npos);
  // Cleared so that "after.kpm" can only come from the file, which proves that the other string
  // was saved.
  caustics()->SetValue(settings::caustics_saveFileName, 0, "");
  ASSERT_TRUE(loadPreset(file.c_str(), "s", 0, renderer).isEmpty());
  EXPECT_STREQ(caustics()->GetStr(settings::caustics_saveFileName), "after.kpm");
}

TEST_F(Presets, PresetsFilePathFromThePointerFile) {
  const std::string pointer = folder.path() + "/kelo_presets_file.cfg";
  const std::string fallback = folder.path() + "\\kelo.cfg";
  EXPECT_EQ(presetsFilePath(), fallback);
  // An empty pointer file counts like a missing one.
  writeText(pointer, "");
  EXPECT_EQ(presetsFilePath(), fallback);
  // Only the first line counts, and its CR LF is not part of the path.
  writeText(pointer, "c:/presets/mine.cfg\r\n\r\nsecond line\n");
  EXPECT_EQ(presetsFilePath(), "c:/presets/mine.cfg");

  ASSERT_TRUE(setPresetsFile("c:/presets/other.cfg").isEmpty());
  EXPECT_EQ(readText(pointer), "c:/presets/other.cfg\n");
  // Null removes the pointer file, which brings the default path back.
  ASSERT_TRUE(setPresetsFile(nullptr).isEmpty());
  EXPECT_FALSE(std::filesystem::exists(pointer));
  EXPECT_EQ(presetsFilePath(), fallback);

  // A lone newline is not the same as an empty file: there is a first line, it is empty, and so is
  // the path.
  writeText(pointer, "\n");
  EXPECT_EQ(presetsFilePath(), "");
  EXPECT_EQ(text(loadPreset("", "p", 0, renderer)), "[loadPreset] Cannot open file \"\"");
  EXPECT_EQ(text(savePreset("", "p", giBit, renderer)), "[savePreset] Cannot open file \"\"");
  // An empty path behaves like a missing file for a delete, so the save above gets past that step
  // and fails under its own name.
  EXPECT_TRUE(deletePreset("", "p", nullptr, 0).isEmpty());

  // This folder is never created, so the pointer file cannot be opened for writing.
  const std::string gone = folder / "gone";
  host->setDir(APP_PLUGCFG_DIR, gone.c_str());
  EXPECT_EQ(text(setPresetsFile("x")), "[setPresetsFile] Could not open file \"" + gone + "\\kelo_presets_file.cfg\"");
}

// Every cut of a saved file, and random bytes, end each operation cleanly.
TEST_F(Presets, TruncatedFilesAndGarbageEndEveryOperation) {
  const std::string source = folder / "source.cfg";
  // Puts a second preset in front of "b", so that longer cuts still hold a whole "a" to delete.
  writeText(source, "/* c */ preset \"a\" {}\n");
  ASSERT_TRUE(savePreset(source.c_str(), "b", imageSamplerBit | giBit, renderer).isEmpty());
  const std::string whole = readText(source);
  // A fixed seed gives the same inputs on each run, so a failure can be repeated.
  std::mt19937 random(7);
  std::vector<std::string> inputs;
  // Cuts at 0, 5, 10 and so on; the first input is therefore an empty file.
  for (size_t cut = 0; cut < whole.size(); cut += 5) inputs.push_back(whole.substr(0, cut));
  for (int i = 0; i < 200; i++) {
    std::string garbage(random() % 64, '\0');
    // The literal has 22 characters, so the index runs from 0 to 21. They are mostly the format's
    // own signs, digits and blanks, which reach more of the reader than arbitrary bytes would.
    // Lengths run from 0 to 63.
    for (char& c : garbage) c = "pf{}\"/*-+.0123456789 \n"[random() % 22];
    inputs.push_back(garbage);
  }
  for (const std::string& input : inputs) {
    // Written anew for each input, since the delete below may rewrite the file.
    writeText(file, input);
    presetNames(file.c_str());
    // The result is not checked, because a cut inside "b" may or may not give an error; the call
    // only has to return.
    loadPreset(file.c_str(), "b", 0, renderer);
    EXPECT_TRUE(deletePreset(file.c_str(), "a", nullptr, 0).isEmpty());
  }
}

}  // namespace
