#include "samplescope.h"

#include "samplescope/irradiancemap/irradiancemap.h"
#include "testing/tempfolder.h"
#include "wincommdlg.h"
#include "winhooks.h"
#include "winmessage.h"
#include "winsync.h"
#include "winsystem.h"
#include "winuseraction.h"
#include "winwindow.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <fstream>
#include <functional>
#include <memory>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

extern char** environ;

using KUtils::IrradianceMap;
using KUtils::IrradianceSample;
using KUtils::Vector;

namespace {

struct MapDeleter {
  void operator()(IrradianceMap* map) const { KUtils::deleteDefaultIrradianceMap(map); }
};
using MapHandle = std::unique_ptr<IrradianceMap, MapDeleter>;

IrradianceSample sampleAt(const Vector& position, uint32_t color = 0) {
  IrradianceSample s;
  s.position = position;
  s.normal = Vector(0, -1, 0);
  s.size = 6.25f;
  s.color = color;
  return s;
}

void writeMap(const std::string& path, const std::vector<IrradianceSample>& samples) {
  MapHandle map(KUtils::newDefaultIrradianceMap());
  for (const IrradianceSample& s : samples) map->addSample(&s);
  ASSERT_EQ(map->save(path.c_str()), IrradianceMap::noError);
}

// The sample positions of a map file, in store order; nothing when it does not load.
std::vector<Vector> positionsIn(const std::string& path) {
  MapHandle map(KUtils::newDefaultIrradianceMap());
  std::vector<Vector> positions;
  if (map->load(path.c_str(), 0, 0.0f) != IrradianceMap::noError) return positions;
  struct Collect final : KUtils::IrradianceSampleCallback {
    std::vector<Vector>* out;
    int processSample(const IrradianceSample* s) override {
      out->push_back(s->position);
      return 1;
    }
  } collect;
  collect.out = &positions;
  map->iterateSamples(0, &collect);
  return positions;
}

struct ProgramRun {
  int status;
  std::string out;
};

// Runs the built program as a user would, standard output into a file of the folder.
ProgramRun runSamplescope(const TempFolder& folder, const std::vector<std::string>& args) {
  const std::string outFile = folder / "stdout.txt";
  std::vector<std::string> all{SAMPLESCOPE_PROGRAM};
  all.insert(all.end(), args.begin(), args.end());
  std::vector<char*> argv;
  for (std::string& arg : all) argv.push_back(arg.data());
  argv.push_back(nullptr);
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, 1, outFile.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
  pid_t pid = -1;
  ProgramRun run{-1, ""};
  if (posix_spawn(&pid, argv[0], &actions, nullptr, argv.data(), environ) == 0) {
    int status = 0;
    waitpid(pid, &status, 0);
    run.status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  }
  posix_spawn_file_actions_destroy(&actions);
  std::ifstream in(outFile, std::ios::binary);
  std::stringstream text;
  text << in.rdbuf();
  run.out = text.str();
  return run;
}

const std::string usageText =
    "Usage:\n\n"
    "samplescope\n"
    "  opens a dialog for choosing an irradiance map\n\n"
    "samplescope <filename>\n"
    "  displays the specified irradiance map\n\n"
    "samplescope -load <filename> {-load <filename>} [-save <filename>] [-nodisplay]\n"
    "  merges the specified irradiance maps and writes them to the specified file\n\n"
    "samplescope -help\n"
    "  prints this help message\n\n";

class Samplescope : public ::testing::Test {
 protected:
  void SetUp() override {
    writeMap(a, {sampleAt(Vector(1, 0, 0)), sampleAt(Vector(2, 0, 0))});
    writeMap(b, {sampleAt(Vector(3, 0, 0)), sampleAt(Vector(4, 0, 0)), sampleAt(Vector(5, 0, 0))});
    writeMap(empty, {});
  }

  TempFolder folder{"samplescope"};
  std::string a = folder / "a.klmap", b = folder / "b.klmap", c = folder / "c.klmap";
  std::string empty = folder / "empty.klmap";
};

}  // namespace

// Two files merged and written: a line for each load, the progress of each merge rewritten in
// place, and the result holding the samples of a, then b.
TEST_F(Samplescope, MergesFilesFromTheCommandLine) {
  ProgramRun run = runSamplescope(folder, {"-load", a, "-load", b, "-save", c, "-nodisplay"});
  EXPECT_EQ(run.status, 0);
  EXPECT_EQ(run.out, "Loaded file \"" + a + "\"\n" +
                         "Adding samples...\rAdding samples...50.00\rAdding samples...100.00"
                         "\rAdding samples...done      \n" +
                         "Loaded file \"" + b + "\"\n" +
                         "Adding samples...\rAdding samples...33.33\rAdding samples...66.66"
                         "\rAdding samples...100.00\rAdding samples...done      \n");
  std::vector<Vector> merged = positionsIn(c);
  ASSERT_EQ(merged.size(), 5u);
  for (size_t i = 0; i < merged.size(); ++i) EXPECT_EQ(merged[i].x, static_cast<float>(i + 1));
}

TEST_F(Samplescope, SavesInArgumentOrder) {
  ProgramRun run = runSamplescope(folder, {"-save", c, "-load", a, "-nodisplay"});
  EXPECT_EQ(run.status, 0);
  EXPECT_TRUE(std::ifstream(c).good());
  EXPECT_TRUE(positionsIn(c).empty());
}

// An empty file's merge shows the title and its end, but no percentage.
TEST_F(Samplescope, MergingAnEmptyFilePrintsNoPercentage) {
  ProgramRun run = runSamplescope(folder, {"-load", empty, "-nodisplay"});
  EXPECT_EQ(run.status, 0);
  EXPECT_EQ(run.out, "Loaded file \"" + empty + "\"\nAdding samples...\rAdding samples...done      \n");
}

TEST_F(Samplescope, UsageAndErrorsExitWithTheirCodes) {
  const std::string loadedA = "Loaded file \"" + a + "\"\n" +
                              "Adding samples...\rAdding samples...50.00\rAdding samples...100.00"
                              "\rAdding samples...done      \n";
  const std::string unwritable = folder / "missing-folder/c.klmap";
  struct Case {
    std::vector<std::string> args;
    int status;
    std::string out;
  };
  const std::vector<Case> cases = {
      {{"-help"}, 1, usageText},
      {{"-help", "-nodisplay"}, 1, usageText},
      {{"-load", a, "-save"}, 1, loadedA + usageText},
      {{"-load", a, "-bogus"}, 1, loadedA + usageText},
      {{"-load", "missing.klmap", "-nodisplay"}, 2, "Error loading file \"missing.klmap\"\n"},
      {{"-load", a, "-save", unwritable, "-nodisplay"}, 3, loadedA + "Error saving file '" + unwritable + "'\n"},
      // No answer to the start-up dialog is a Cancel.
      {{}, 0, ""},
  };
  for (const Case& each : cases) {
    ProgramRun run = runSamplescope(folder, each.args);
    EXPECT_EQ(run.status, each.status) << ::testing::PrintToString(each.args);
    EXPECT_EQ(run.out, each.out) << ::testing::PrintToString(each.args);
  }
}

namespace {

// Runs samplescope in this process on a thread of its own, as its window thread, with the idle
// script acting as the user; gives up and chooses Exit after ten seconds of polling.
int runWindowed(const std::vector<std::string>& args, std::function<bool(HWND)> step) {
  std::vector<std::string> all{"samplescope"};
  all.insert(all.end(), args.begin(), args.end());
  std::vector<char*> argv;
  for (std::string& arg : all) argv.push_back(arg.data());
  int exitCode = -1;
  std::thread runner([&] {
    const DWORD start = GetTickCount();
    kwin32::hooks::setIdleScript([&] {
      HWND window = nullptr;
      for (const auto& record : kwin32::hooks::drawRecords())
        if (record.kind == kwin32::hooks::DrawRecord::dibKind && record.window) window = record.window;
      if (window && step(window)) return true;
      if (window && GetTickCount() - start > 10000) {
        ADD_FAILURE() << "the window never got where the script waits";
        kwin32::user::chooseMenuItem(window, 4101);
        return true;
      }
      Sleep(5);
      return true;
    });
    exitCode = samplescopeMain(static_cast<int>(argv.size()), argv.data());
    kwin32::hooks::setIdleScript({});
  });
  runner.join();
  return exitCode;
}

// The latest picture put on a window, 640 x 400 pixels, rows from the top.
std::vector<DWORD> latestPicture() {
  std::vector<DWORD> pixels;
  for (const auto& record : kwin32::hooks::drawRecords())
    if (record.kind == kwin32::hooks::DrawRecord::dibKind) pixels = record.pixels;
  return pixels;
}

}  // namespace

// The window shows the file's discs once the loader thread has framed the view; then the user
// merges a second file, asks for the properties, saves the result and exits through the menu.
TEST_F(Samplescope, WindowMergesCountsAndSavesThroughTheMenu) {
  const std::string d = folder / "d.klmap";
  // Loading sizes the samples, and two lone samples reach far: their orange discs fill the view
  // from the centre of the first, at (104, 200) (as in the view's own test, 1 to the side at
  // depth sqrt(5), now over 400 rows with aspect 1.6), on.
  writeMap(d, {sampleAt(Vector(-1, 0, 0), 0x81102040), sampleAt(Vector(1, 0, 0), 0x81102040)});
  kwin32::hooks::clearDrawRecords();
  kwin32::hooks::clearMessageBoxes();
  kwin32::hooks::clearCommonDialogs();
  int stage = 0;
  std::string titleAfterSave;
  const int exitCode = runWindowed({d}, [&](HWND window) {
    switch (stage) {
      case 0: {
        std::vector<DWORD> picture = latestPicture();
        // OpenGL may round the green half either way.
        if (picture.size() != 640u * 400u || (picture[200 * 640 + 104] & 0xff00ff) != 0xff0040 ||
            ((picture[200 * 640 + 104] >> 8) & 0xff) < 0x7f || ((picture[200 * 640 + 104] >> 8) & 0xff) > 0x80)
          return false;
        kwin32::hooks::queueFileDialogAnswer(b);
        EXPECT_TRUE(kwin32::user::chooseMenuItem(window, 4099));
        break;
      }
      case 1:
        EXPECT_TRUE(kwin32::user::chooseMenuItem(window, 4100));
        break;
      case 2:
        kwin32::hooks::queueFileDialogAnswer(c);
        EXPECT_TRUE(kwin32::user::chooseMenuItem(window, 4098));
        break;
      case 3: {
        char title[600];
        GetWindowTextA(window, title, sizeof title);
        titleAfterSave = title;
        EXPECT_TRUE(kwin32::user::chooseMenuItem(window, 4101));
        break;
      }
      default:
        return false;
    }
    ++stage;
    return true;
  });
  EXPECT_EQ(exitCode, 0);
  EXPECT_EQ(stage, 4);
  EXPECT_EQ(titleAfterSave, "samplescope: " + c);

  auto boxes = kwin32::hooks::messageBoxes();
  ASSERT_EQ(boxes.size(), 1u);
  EXPECT_EQ(boxes[0].text, "Number of samples: 5\nSample size (bytes): 84");
  EXPECT_EQ(boxes[0].caption, "Irradiance map properties");

  auto dialogs = kwin32::hooks::fileDialogs();
  ASSERT_EQ(dialogs.size(), 2u);
  EXPECT_FALSE(dialogs[0].save);
  EXPECT_EQ(dialogs[0].title, "Choose irradiance map file to import");
  EXPECT_TRUE(dialogs[1].save);
  EXPECT_EQ(dialogs[1].title, "Choose irradiance map file to save");
  for (const auto& dialog : dialogs) {
    EXPECT_EQ(dialog.filters, (std::vector<std::pair<std::string, std::string>>{
                                  {"Irradiance map (*.klmap)", "*.klmap"}, {"All files(*.*)", "*.*"}}));
    EXPECT_EQ(dialog.defaultExtension, "klmap");
    EXPECT_EQ(dialog.flags, static_cast<DWORD>(OFN_FILEMUSTEXIST));
  }

  std::vector<Vector> saved = positionsIn(c);
  ASSERT_EQ(saved.size(), 5u);
  EXPECT_EQ(saved[0].x, -1.0f);
  EXPECT_EQ(saved[2].x, 3.0f);
}

// A file that does not load is told in a message box; the window stays, on an empty map.
TEST_F(Samplescope, WindowTellsAFileItCannotLoad) {
  kwin32::hooks::clearDrawRecords();
  kwin32::hooks::clearMessageBoxes();
  const int exitCode = runWindowed({folder / "missing.klmap"}, [&](HWND window) {
    if (kwin32::hooks::messageBoxes().empty()) return false;
    kwin32::user::chooseMenuItem(window, 4101);
    return false;
  });
  EXPECT_EQ(exitCode, 0);
  auto boxes = kwin32::hooks::messageBoxes();
  ASSERT_EQ(boxes.size(), 1u);
  EXPECT_EQ(boxes[0].text, "Unrecognized irradiance map format.");
  EXPECT_EQ(boxes[0].caption, "samplescope");
}
