// Installing 2,000 files of 64 KB through the engine into an empty folder, over existing files
// (each backed up), and their uninstall (each restored), against a baseline that inflates the
// same entries and writes the same files. Rates are files per second; the ratios of the engine
// over the baseline are printed at the end.
#include <benchmark/benchmark.h>

#include "installer/installjournal.h"
#include "installer/wininstallengine.h"
#include "foundation/win32filestream.h"
#include "packagewriter.h"
#include "ratioreporter.h"
#include "recordingwizard.h"

#include <windows.h>

#include "winhooks.h"

#include <cstdlib>
#include <filesystem>
#include <functional>
#include <random>
#include <string>

namespace {

namespace fs = std::filesystem;

constexpr int fileCount = 2000;
constexpr size_t fileSize = 64 * 1024;

// Both are set by setUp before the first benchmark runs; everything the benchmark writes to disk
// lies under root.
std::string root;
std::string packagePath;

std::string description() {
  std::string files;
  for (int i = 0; i < fileCount; ++i) files += "<FN Dest=\"[dir]\\data\">f" + std::to_string(i) + ".bin</FN>";
  return "<TanzoGroupInstallation><Desc><ProductDesc><Fullname>KeloBench</Fullname><MajorVersion>1</MajorVersion>"
         "<MinorVersion>0</MinorVersion><MinestVersion>0</MinestVersion><Website>https://kelo.invalid/</Website>"
         "</ProductDesc></Desc><Installation><Uninstall><InstallLogFile>[dir]\\install.log</InstallLogFile>"
         "<InstallBackupFile>[dir]\\install.bak</InstallBackupFile><UninstallXmlFile>[dir]\\uninstall.xml"
         "</UninstallXmlFile><UninstallCmd>[dir]\\uninstall.exe</UninstallCmd></Uninstall></Installation>"
         "<Dialogs><Welcome></Welcome></Dialogs><UninstallDialogs><CopyProgress></CopyProgress></UninstallDialogs>"
         "<DefValues><Value Name=\"dir\" DataType=\"value\">c:\\bench</Value></DefValues><FileSet Name=\"Main\">"
         "<FN Dest=\"[dir]\">uninstall.xml</FN>" +
         files + "</FileSet></TanzoGroupInstallation>";
}

void setUp() {
  root = (fs::temp_directory_path() / ("kelo-install-bench-" + std::to_string(getpid()))).string();
  fs::create_directories(root + "/drives");
  fs::create_directories(root + "/tmp");
  // Drive paths land under this folder: c:\bench is root/drives/c/bench, which clearTarget
  // deletes.
  setenv("KELO_DRIVE_ROOT", (root + "/drives").c_str(), 1);
  setenv("TMPDIR", (root + "/tmp/").c_str(), 1);
  // The fixed seed gives the same package on each run.
  std::mt19937 random(58);
  PackageWriter writer;
  const std::string text = description();
  writer.add("install.xml", text).add("uninstall.xml", text);
  for (int i = 0; i < fileCount; ++i) {
    std::string content(fileSize, '\0');
    // Six random bits per byte, the characters '0' to 'o', leave deflate about a quarter to save.
    for (char& c : content) c = static_cast<char>('0' + (random() & 63));
    writer.add("f" + std::to_string(i) + ".bin", content, 1);
  }
  writer.end();
  packagePath = root + "/bench.pkg";
  writer.writeTo(packagePath);
}

// Takes away the folder and the uninstall key, so that the next run starts from nothing; it also
// works when neither is there yet.
void clearTarget() {
  fs::remove_all(root + "/drives/c/bench");
  kwin32::hooks::deleteRegistryKey(HKEY_LOCAL_MACHINE, "Software\\Microsoft\\Windows\\CurrentVersion\\Uninstall\\KeloBench");
}

// Returns the engine's install result, 0 for success. The result stays at -100, and so counts as a
// failure, unless the wizard's session is called before run returns.
int installOnce() {
  WinInstallEngine engine;
  RecordingWizard wizard;
  if (engine.open(packagePath.c_str(), 0, 0) != 0) return -100;
  int result = -100;
  wizard.session = [&] {
    result = engine.install(&wizard);
    return 0;
  };
  engine.run(&wizard, nullptr);
  // This is part of the timed work, and it means that the uninstall measured after installed()
  // starts without the key.
  kwin32::hooks::deleteRegistryKey(HKEY_LOCAL_MACHINE, "Software\\Microsoft\\Windows\\CurrentVersion\\Uninstall\\KeloBench");
  return result;
}

// Opens the log that the install wrote, at the InstallLogFile path of the description, instead of
// the package. Here the result is that of run itself, since the session only shows a page.
int uninstallOnce() {
  WinInstallEngine engine;
  RecordingWizard wizard;
  if (engine.open("c:\\bench\\install.log", 0, 1) != 0) return -100;
  wizard.session = [&] {
    engine.showPage(0, &wizard);
    return 0;
  };
  return engine.run(&wizard, nullptr);
}

// Inflates every entry by name and writes it to its target, as plain as it gets.
void baselineOnce() {
  // The package is opened anew on each call, so the baseline pays for opening it just as
  // installOnce does.
  InstallPackage package;
  package.open(packagePath.c_str(), 0);
  // CreateDirectoryA makes one level at a time, so the parent comes first. Over existing files
  // both calls fail harmlessly, as the folders are there.
  CreateDirectoryA("c:\\bench", nullptr);
  CreateDirectoryA("c:\\bench\\data", nullptr);
  for (int i = 0; i < fileCount; ++i) {
    const std::string name = "f" + std::to_string(i) + ".bin";
    size_t size = 0;
    std::unique_ptr<char[]> data;
    package.readEntryByName(name.c_str(), &size, &data);
    Win32FileStream file;
    file.openFile(("c:\\bench\\data\\" + name).c_str(), GENERIC_WRITE, 0, 3);
    int done = 0;
    file.write(data.get(), static_cast<int>(size), &done);
    file.close();
  }
}

// Times work in files per second, each iteration after an untimed prepare.
void measure(benchmark::State& state, const std::function<void()>& prepare, const std::function<bool()>& work) {
  for (auto _ : state) {
    // Preparing can cost as much as the work itself, since existing() writes all 2,000 files, so
    // the clock stands still for it.
    state.PauseTiming();
    prepare();
    state.ResumeTiming();
    if (!work()) state.SkipWithError("the engine failed");
  }
  // Three iterations count as 6,000 files, from which the library derives the rate.
  state.SetItemsProcessed(state.iterations() * fileCount);
}

bool baseline() {
  baselineOnce();
  return true;
}

// Existing files in the way, as an earlier release left them.
void existing() {
  // Clearing first leaves the baseline's files alone in the folder, with no log or backup of an
  // earlier install.
  clearTarget();
  baselineOnce();
}

void installed() {
  // The install needs files in its way, or it would have nothing to back up and the uninstall
  // nothing to restore.
  existing();
  installOnce();
}

// The two names of a pair differ only in _kelo_ and _baseline_, the strings that main gives the
// reporter, so rename both together.
void BM_install_kelo_empty(benchmark::State& state) { measure(state, clearTarget, [] { return installOnce() == 0; }); }
void BM_install_baseline_empty(benchmark::State& state) { measure(state, clearTarget, baseline); }
void BM_over_kelo_existing(benchmark::State& state) { measure(state, existing, [] { return installOnce() == 0; }); }
void BM_over_baseline_existing(benchmark::State& state) { measure(state, existing, baseline); }
void BM_uninstall_kelo_restore(benchmark::State& state) {
  measure(state, installed, [] { return uninstallOnce() == 0; });
}
// Restoring is held against writing the same 2,000 files into an empty folder.
void BM_uninstall_baseline_restore(benchmark::State& state) { measure(state, clearTarget, baseline); }

// The fixed count keeps the library from repeating until its minimum time is reached, where the
// untimed preparations would add up.
BENCHMARK(BM_install_kelo_empty)->Iterations(3)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_install_baseline_empty)->Iterations(3)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_over_kelo_existing)->Iterations(3)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_over_baseline_existing)->Iterations(3)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_uninstall_kelo_restore)->Iterations(3)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_uninstall_baseline_restore)->Iterations(3)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace

int main(int argc, char** argv) {
  benchmark::Initialize(&argc, argv);
  // Must come before the benchmarks run, as they read packagePath and the drive folder it sets up.
  setUp();
  RatioReporter reporter("_kelo_", "_baseline_", "engine files per second over the baseline's");
  benchmark::RunSpecifiedBenchmarks(&reporter);
  reporter.printRatios();
  fs::remove_all(root);
  return 0;
}
