// Image files of renders: the format from the name, frame numbers in sequences, and files that
// appear only when complete.
#include "host/kelo/imageoutput.h"

#include "host/bitmap.h"
#include "host/kelo/programerror.h"
#include "kelotestsupport.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <csignal>
#include <cstring>
#include <filesystem>
#include <memory>
#include <sys/resource.h>
#include <vector>

namespace {


// Bitmaps of the manager are given back with DeleteThis instead of delete. A unique_ptr does not
// call its deleter on a null pointer, so a Load that returns null needs no special case.
struct BitmapDeleter {
  void operator()(Bitmap *bitmap) const { bitmap->DeleteThis(); }
};

// Makes a 4 x 2 bitmap with 0.1 in red, green and blue and alpha 1. The tests pass bitmapType() of
// the output under test, so the bitmap has the type that the write is set up for.
std::unique_ptr<Bitmap, BitmapDeleter> grey(int type) {
  BitmapInfo info;
  info.SetWidth(4);
  info.SetHeight(2);
  info.SetType(type);
  std::unique_ptr<Bitmap, BitmapDeleter> bitmap(TheManager->Create(&info));
  const BMM_Color_fl row[4] = {{0.1f, 0.1f, 0.1f, 1.0f}, {0.1f, 0.1f, 0.1f, 1.0f}, {0.1f, 0.1f, 0.1f, 1.0f},
                               {0.1f, 0.1f, 0.1f, 1.0f}};
  for (int y = 0; y < 2; ++y)
    bitmap->PutPixels(0, y, 4, row);
  return bitmap;
}

TEST(ImageOutput, TheNameChoosesTheFormatAndItsBits) {
  TempFolder folder{"kelo"};
  // Bits of 0 stand for no choice: a PNG then gets 8 bits a channel and an EXR 16. The case of the
  // extension does not matter.
  const struct {
    const char *name;
    int bits;
    int type;
  } good[] = {
      {"a.png", 0, BMM_TRUE_32},  {"a.png", 8, BMM_TRUE_32},          {"a.PNG", 16, BMM_TRUE_64},
      {"a.exr", 0, BMM_FLOAT_RGBA_16}, {"a.exr", 16, BMM_FLOAT_RGBA_16}, {"a.Exr", 32, BMM_FLOAT_RGBA_32},
  };
  for (const auto &c : good)
    EXPECT_EQ(ImageOutput(folder / c.name, c.bits, "", 0, 0).bitmapType(), c.type) << c.name << " " << c.bits;

  // An error about the bits starts with the third constructor argument, the place the bits came
  // from; an error about the name starts with the name itself. A bare ".png" has nothing before
  // the dot and counts as a name without an extension.
  const struct {
    std::string name;
    int bits;
    std::string message;
  } bad[] = {
      {"a.png", 32, "s.json: /image/bits: a PNG image has 8 or 16 bits per channel, not 32"},
      {"a.exr", 8, "s.json: /image/bits: an EXR image has 16 or 32 bits per channel, not 8"},
      {"a.jpg", 0, "a.jpg: expected an image name ending in .png or .exr"},
      {"a", 0, "a: expected an image name ending in .png or .exr"},
      {".png", 0, ".png: expected an image name ending in .png or .exr"},
      {"missing/a.png", 0, "missing/a.png: the folder missing does not exist"},
  };
  for (const auto &c : bad) {
    try {
      ImageOutput(c.name, c.bits, "s.json: /image/bits", 0, 0);
      ADD_FAILURE() << c.name;
    } catch (const InputError &e) {
      EXPECT_EQ(e.what(), c.message);
    }
  }
}

TEST(ImageOutput, FramesOfASequenceGetTheirNumbers) {
  TempFolder folder{"kelo"};
  // First and last frame are equal here, so the name stays without a number.
  EXPECT_EQ(ImageOutput(folder / "shot.png", 0, "", 4, 4).fileName(4), folder / "shot.png");
  const ImageOutput sequence(folder / "shot.v2.exr", 0, "", 9, 12);
  // The number has four digits and goes before the last extension only: "shot.v2" + "0009" +
  // ".exr".
  EXPECT_EQ(sequence.fileName(9), folder / "shot.v20009.exr");
  EXPECT_EQ(sequence.fileName(12), folder / "shot.v20012.exr");
}

TEST(ImageOutput, AnImageAppearsOnlyWhenComplete) {
  TempFolder folder{"kelo"};
  // A finished write replaces an old file and leaves nothing else.
  kelotest::writeFile(folder / "shot.png", "old");
  ImageOutput png(folder / "shot.png", 16, "", 0, 0);
  png.write(*grey(png.bitmapType()), 0);
  EXPECT_EQ(kelotest::entries(folder), std::vector<std::string>{"shot.png"});
  BitmapInfo info((folder / "shot.png").c_str());
  BMMRES status = BMMRES_SUCCESS;
  std::unique_ptr<Bitmap, BitmapDeleter> loaded(TheManager->Load(&info, &status));
  ASSERT_NE(loaded, nullptr);
  EXPECT_EQ(info.Type(), BMM_TRUE_64);
  BMM_Color_64 pixel;
  loaded->GetPixels(3, 1, 1, &pixel);
  // 0.1 x 65535 = 6553.5, which rounds up to 6554.
  EXPECT_EQ(pixel.r, 6554);

  // A name that cannot become the image (a folder holding a file) keeps what it held, and the
  // temporary file goes.
  std::filesystem::create_directory(folder / "busy.exr");
  kelotest::writeFile(folder / "busy.exr/inside", "kept");
  // The constructor accepts the name although a folder has it; the failure is expected from write,
  // inside the try.
  ImageOutput exr(folder / "busy.exr", 0, "", 0, 0);
  try {
    exr.write(*grey(exr.bitmapType()), 0);
    ADD_FAILURE() << "written over a folder";
  } catch (const ProgramError &e) {
    EXPECT_EQ(e.status(), exitFailure);
    EXPECT_EQ(std::string(e.what()).rfind((folder / "busy.exr") + ": ", 0), 0u) << e.what();
  }
  EXPECT_EQ(kelotest::entries(folder), (std::vector<std::string>{"busy.exr", "shot.png"}));
  EXPECT_EQ(kelotest::readFile(folder / "busy.exr/inside"), "kept");
}

TEST(ImageOutput, AFailedWriteNamesTheSystemsReason) {
  TempFolder folder{"kelo"};
  ImageOutput exr(folder / "big.exr", 32, "", 0, 0);
  BitmapInfo info;
  info.SetWidth(256);
  info.SetHeight(256);
  info.SetType(exr.bitmapType());
  std::unique_ptr<Bitmap, BitmapDeleter> noise(TheManager->Create(&info));
  // Red and green are filled with noise that hardly compresses. Uncompressed, the image takes 256
  // x 256 x 4 channels x 4 bytes = 1 MiB, far above the limit of 65536 bytes set below.
  std::vector<BMM_Color_fl> row(256);
  unsigned seed = 1;
  for (int y = 0; y < 256; ++y) {
    for (BMM_Color_fl &p : row) {
      seed = seed * 1664525u + 1013904223u;
      p = {static_cast<float>(seed >> 8), static_cast<float>(seed & 0xFFFF), 0.5f, 1.0f};
    }
    noise->PutPixels(0, y, 256, row.data());
  }
  // A file size limit stands in for a full disk: the write fails part way.
  struct rlimit before;
  getrlimit(RLIMIT_FSIZE, &before);
  struct rlimit limit = before;
  // Only the soft limit goes down; with the hard limit untouched, the process may raise it again.
  limit.rlim_cur = 65536;
  // By default SIGXFSZ ends the process when a write passes the limit. Ignored, it lets the write
  // return EFBIG.
  void (*previous)(int) = std::signal(SIGXFSZ, SIG_IGN);
  setrlimit(RLIMIT_FSIZE, &limit);
  std::string message;
  try {
    exr.write(*noise, 0);
  } catch (const ProgramError &e) {
    message = e.what();
  }
  // Limit and signal handling belong to the whole process, so they are put back before the checks.
  // Had the write not thrown, message would be empty and the comparison would fail.
  setrlimit(RLIMIT_FSIZE, &before);
  std::signal(SIGXFSZ, previous);
  EXPECT_EQ(message, (folder / "big.exr") + ": cannot write the image: " + std::strerror(EFBIG));
  EXPECT_TRUE(kelotest::entries(folder).empty());
}

} // namespace
