/*
 * Gives the renderer tests a private drive root, removable test kernels, bitmaps and file helpers.
 * The drive root is set up once, before the first test, and the log is read back from the same
 * folder, so logLines works only while that environment is up.
 */
#include "rendertestsupport.h"

#include "host/coreinterface.h"
#include "testing/tempfolder.h"

#include <gtest/gtest.h>

#include <fstream>
#include <optional>
#include <sstream>

namespace rendertest {
namespace {

// Stands for the module that registers the test kernels.
int kernelModule;

HMODULE kernelModuleHandle() { return reinterpret_cast<HMODULE>(&kernelModule); }

// Every test of the run writes its drive files into one fresh folder.
class DriveRoot : public ::testing::Environment {
public:
  void SetUp() override {
    folder.emplace("kelo-renderer");
    root.emplace(folder->path());
  }
  // Undone in reverse order, so the drive root never outlives the folder it points to.
  void TearDown() override {
    root.reset();
    folder.reset();
  }

  std::optional<TempFolder> folder;
  std::optional<ScopedDriveRoot> root;
};

// Registered during static initialization, before the tests run. GoogleTest owns the object and
// deletes it, so this pointer must not be deleted.
DriveRoot* driveRoot = static_cast<DriveRoot*>(::testing::AddGlobalTestEnvironment(new DriveRoot));

}  // namespace

RegisteredKernels::RegisteredKernels(std::vector<ClassDesc2*> descs) {
  for (ClassDesc2* desc : descs)
    GetCOREInterface()->GetDllDir().ClassDir().AddClass(desc, kernelModuleHandle());
}

// Removal goes by module handle, and every instance shares one handle, so destroying one also
// removes the classes added by another that is still alive.
RegisteredKernels::~RegisteredKernels() {
  GetCOREInterface()->GetDllDir().ClassDir().RemoveModuleClasses(kernelModuleHandle());
}

BitmapPtr newBitmap(int width, int height, int type) {
  BitmapInfo info;
  info.SetWidth(width);
  info.SetHeight(height);
  info.SetType(type);
  return BitmapPtr(TheManager->Create(&info));
}

BitmapPtr filledBitmap(int width, int height, int type, BMM_Color_fl fill) {
  BitmapPtr bitmap = newBitmap(width, height, type);
  std::vector<BMM_Color_fl> row(static_cast<size_t>(width), fill);
  for (int y = 0; y < height; y++) bitmap->PutPixels(0, y, width, row.data());
  return bitmap;
}

std::vector<std::string> logLines() {
  std::ifstream in(*driveRoot->folder / "c/kelolog.txt");
  std::vector<std::string> lines;
  for (std::string line; std::getline(in, line);) {
    if (!line.empty() && line.back() == '\r') line.pop_back();
    // "[x] text" becomes "text". A line holding only a stamp becomes empty and is dropped, while
    // one without "] " is kept whole.
    size_t stampEnd = !line.empty() && line[0] == '[' ? line.find("] ") : std::string::npos;
    if (stampEnd != std::string::npos) line = line.substr(stampEnd + 2);
    if (!line.empty()) lines.push_back(line);
  }
  return lines;
}

std::string readText(const std::string& path) {
  std::ifstream file(path, std::ios::binary);
  std::stringstream text;
  text << file.rdbuf();
  return text.str();
}

void writeText(const std::string& path, const std::string& text) { std::ofstream(path, std::ios::binary) << text; }

}  // namespace rendertest
