// The HDRI map against references on the same data in one run: decoding a 2048 x 1024 Radiance
// picture, run-length encoded and flat, into the map's image (header, blocks, pixels) against
// stb_image's stbi_loadf of the same file; and spherical EvalColor lookups with bilinear
// filtering, in the renderer's ray context and in a host shade context, against the same
// projection and filter on one contiguous float array of the image.
// Prints the rate of each of ours over its reference's (above 1 where ours is faster).
#include "driver/framedata.h"
#include "driver/genthreaddata.h"
#include "driver/kelo.h"
#include "driver/raycontext.h"
#include "driver/sequencedata.h"
#include "host/paramblock.h"
#include "host/tests/testshadecontext.h"
#include "materials/hdriimage.h"
#include "materials/kelohdri.h"
#include "materials/rgbereader.h"
#include "materials/tests/rgbewriter.h"
#include "ratioreporter.h"
#include "sobrane/testing/nullprogress.h"
#include "testing/tempfolder.h"

#include <benchmark/benchmark.h>
#include <stb/stb_image.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <memory>
#include <random>
#include <string>
#include <vector>

namespace {

constexpr int width = 2048;
constexpr int height = 1024;
constexpr int lookupCount = 4096;
constexpr float pi = 3.14159265f;

// A sky: a smooth gradient over the rows with a noisy band, so that the encoding has both runs
// and literal sequences.
std::vector<rgbetest::Pixel> skyPixels() {
  std::vector<rgbetest::Pixel> pixels;
  std::mt19937 random(2048);
  std::uniform_int_distribution<int> noise(0, 40);
  for (int y = 0; y < height; ++y)
    for (int x = 0; x < width; ++x) {
      const int base = 60 + (y * 190) / height;
      const int jitter = y > height / 2 ? noise(random) : 0;
      pixels.push_back({static_cast<uint8_t>(base + jitter / 2), static_cast<uint8_t>(base),
                        static_cast<uint8_t>(std::min(255, base + jitter)), static_cast<uint8_t>(128 + (x * 4) / width)});
    }
  return pixels;
}

struct Files {
  TempFolder folder{"hdribench"};
  std::string encoded = folder / "sky.hdr";
  std::string flat = folder / "flat.hdr";
  Files() {
    const std::vector<rgbetest::Pixel> pixels = skyPixels();
    rgbetest::writeBytes(encoded, rgbetest::header(width, height) + rgbetest::encoded(pixels, width));
    rgbetest::writeBytes(flat, rgbetest::header(width, height) + rgbetest::flat(pixels));
  }
};

const Files &files() {
  static const Files f;
  return f;
}

const std::string &fileOf(int encoded) { return encoded ? files().encoded : files().flat; }

void decodeKelo(benchmark::State &state) {
  const std::string &path = fileOf(static_cast<int>(state.range(0)));
  HDRIImage image;
  for (auto _ : state) {
    FILE *file = std::fopen(path.c_str(), "rb");
    int w = 0, h = 0;
    if (file == nullptr || readRGBEHeader(file, w, h, nullptr) != 0 || image.read(file, w, h) != HDRIImage::readOk)
      state.SkipWithError("cannot read the picture");
    if (file != nullptr)
      std::fclose(file);
    benchmark::DoNotOptimize(image.texel(0, 0));
  }
  state.SetItemsProcessed(state.iterations());
}

void decodeStb(benchmark::State &state) {
  const std::string &path = fileOf(static_cast<int>(state.range(0)));
  for (auto _ : state) {
    int w = 0, h = 0, channels = 0;
    float *data = stbi_loadf(path.c_str(), &w, &h, &channels, 3);
    if (data == nullptr)
      state.SkipWithError("stb cannot read the picture");
    benchmark::DoNotOptimize(data);
    stbi_image_free(data);
  }
  state.SetItemsProcessed(state.iterations());
}

std::vector<Point3> directions() {
  std::vector<Point3> out;
  std::mt19937 random(7);
  std::normal_distribution<float> normal;
  while (out.size() < lookupCount)
    out.push_back(Normalize(Point3(normal(random), normal(random), normal(random))));
  return out;
}

// A one-thread render sequence with a ray context, where the renderer evaluates maps.
class RenderContext {
public:
  RenderContext() {
    data_.progress = &progress_;
    data_.numThreads = 1;
    frame_.imageWidth = 64;
    frame_.imageHeight = 48;
    driver_->beginSequence(data_);
    driver_->beginFrame(frame_);
    context = static_cast<GenThreadData *>(driver_->getThreadData(0))->newContext();
  }
  ~RenderContext() {
    context->releaseContext();
    driver_->endFrame();
    driver_->endSequence();
  }

  RayContext *context = nullptr;

private:
  NullProgress progress_;
  KUtils::SequenceData data_;
  KUtils::FrameData frame_;
  std::unique_ptr<Kelo> driver_ = std::make_unique<Kelo>();
};

// Spherical EvalColor in the renderer's ray context (range 0) or in a host shade context (1).
void lookUpKelo(benchmark::State &state) {
  auto *map = new KeloHDRI();
  map->GetParamBlock(0)->SetValue(KeloHDRI::fileName, 0, files().encoded.c_str());
  map->GetParamBlock(0)->SetValue(KeloHDRI::mapType, 0, static_cast<int>(HDRILookup::spherical));
  map->LoadMapFiles(0);
  Interval valid = FOREVER;
  map->Update(0, valid);
  const std::vector<Point3> dirs = directions();
  RenderContext render;
  TestShadeContext host;
  const bool inRender = state.range(0) == 0;
  for (auto _ : state)
    for (const Point3 &d : dirs) {
      if (inRender) {
        render.context->viewDir = KUtils::Vector(d.x, d.y, d.z);
        benchmark::DoNotOptimize(map->EvalColor(*render.context));
      } else {
        host.view = d;
        benchmark::DoNotOptimize(map->EvalColor(host));
      }
    }
  state.SetItemsProcessed(state.iterations() * lookupCount);
  map->DeleteThis();
}

// A contiguous image of runtime size, as any reader would hold it.
struct ArrayImage {
  int width = 0;
  int height = 0;
  std::vector<float> texels;
};

// i wrapped into 0 .. size - 1, dividing only for positions outside.
int wrapIndex(int i, int size) {
  if (i >= 0 && i < size)
    return i;
  return (i % size + size) % size;
}

// The same spherical projection and bilinear filter, wrapping in both directions, on one array.
AColor lookUpArray(const ArrayImage &image, const Point3 &d) {
  const float length = Length(d);
  const Point3 n = d / length;
  float u = 0.5f, v = n.z > 0.0f ? 0.0f : 1.0f;
  if (n.x * n.x + n.y * n.y >= 1e-12f) {
    u = 0.5f + 0.5f * std::atan2(n.y, n.x) / pi;
    v = std::acos(std::clamp(n.z, -1.0f, 1.0f)) / pi;
  }
  const int w = image.width, h = image.height;
  u *= static_cast<float>(w);
  v *= static_cast<float>(h);
  const float fu = std::floor(u), fv = std::floor(v);
  const float fx = u - fu, fy = v - fv;
  const int x0 = wrapIndex(static_cast<int>(fu), w), y0 = wrapIndex(static_cast<int>(fv), h);
  const int x1 = x0 + 1 == w ? 0 : x0 + 1, y1 = y0 + 1 == h ? 0 : y0 + 1;
  const float *row0 = &image.texels[3 * size_t(y0) * size_t(w)], *row1 = &image.texels[3 * size_t(y1) * size_t(w)];
  const float *t00 = row0 + 3 * x0, *t10 = row0 + 3 * x1, *t01 = row1 + 3 * x0, *t11 = row1 + 3 * x1;
  float c[3];
  for (int i = 0; i < 3; ++i)
    c[i] = (1 - fy) * ((1 - fx) * t00[i] + fx * t10[i]) + fy * (fx * t11[i] + (1 - fx) * t01[i]);
  return AColor(c[0], c[1], c[2], 1.0f);
}

void lookUpArrayRun(benchmark::State &state) {
  FILE *file = std::fopen(files().encoded.c_str(), "rb");
  ArrayImage image;
  if (file == nullptr || readRGBEHeader(file, image.width, image.height, nullptr) != 0)
    state.SkipWithError("cannot read the picture");
  image.texels.resize(size_t(image.width) * image.height * 3);
  if (readRGBEPixels(file, image.texels.data(), image.width, image.height) != 0)
    state.SkipWithError("cannot read the picture");
  if (file != nullptr)
    std::fclose(file);
  const std::vector<Point3> dirs = directions();
  for (auto _ : state)
    for (const Point3 &d : dirs)
      benchmark::DoNotOptimize(lookUpArray(image, d));
  state.SetItemsProcessed(state.iterations() * lookupCount);
}

BENCHMARK(decodeKelo)->Name("decode/kelo/encoded")->Arg(1)->Unit(benchmark::kMillisecond);
BENCHMARK(decodeStb)->Name("decode/stb/encoded")->Arg(1)->Unit(benchmark::kMillisecond);
BENCHMARK(decodeKelo)->Name("decode/kelo/flat")->Arg(0)->Unit(benchmark::kMillisecond);
BENCHMARK(decodeStb)->Name("decode/stb/flat")->Arg(0)->Unit(benchmark::kMillisecond);
BENCHMARK(lookUpKelo)->Name("lookup/kelo/spherical/raycontext")->Arg(0);
BENCHMARK(lookUpKelo)->Name("lookup/kelo/spherical/hostcontext")->Arg(1);
BENCHMARK(lookUpArrayRun)->Name("lookup/array/spherical/raycontext")->Arg(0);
BENCHMARK(lookUpArrayRun)->Name("lookup/array/spherical/hostcontext")->Arg(1);

}  // namespace

int main(int argc, char **argv) {
  benchmark::Initialize(&argc, argv);
  RatioReporter reporter("/kelo/", "/stb/", "Decoding, ours over stbi_loadf:");
  benchmark::RunSpecifiedBenchmarks(&reporter);
  reporter.printRatios();
  reporter.printRatios("/kelo/", "/array/", "Spherical lookups, EvalColor over one contiguous array:");
  benchmark::Shutdown();
  return 0;
}
