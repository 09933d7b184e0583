// The kelo program's OBJ reader against tinyobjloader on the same ~1M-triangle text, in the same
// process: tinyobjloader stands for the reader the program had before its own, so the ratio is the
// gain over it. The ratio is taken over processor time, which a machine busy with other work
// disturbs less than wall time; the program's reader reads big texts on several threads, so the
// time is that of the whole process, and the gain from the threads shows in wall time alone.
#include <benchmark/benchmark.h>
#include <tiny_obj_loader.h>

#include <sstream>
#include <string>

#include "host/kelo/objfile.h"
#include "ratioreporter.h"
#include "wavygridobj.h"

namespace {

// 707 x 707 cells: 999698 triangles.
const std::string& meshText() {
  static const std::string text = wavyGridObj(707);
  return text;
}

void keloReader(benchmark::State& state) {
  const std::string& text = meshText();
  size_t faces = 0;
  for (auto _ : state) {
    const MeshData data = parseObj(text, "grid.obj");
    faces = data.faces.size();
    benchmark::DoNotOptimize(faces);
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * text.size()));
  state.SetItemsProcessed(static_cast<int64_t>(state.iterations() * faces));
}

void tinyobjReader(benchmark::State& state) {
  const std::string& text = meshText();
  size_t faces = 0;
  for (auto _ : state) {
    std::istringstream stream(text);
    tinyobj::attrib_t attrib;
    std::vector<tinyobj::shape_t> shapes;
    std::vector<tinyobj::material_t> materials;
    std::string warning, error;
    if (!tinyobj::LoadObj(&attrib, &shapes, &materials, &warning, &error, &stream)) state.SkipWithError(error.c_str());
    faces = shapes.empty() ? 0 : shapes[0].mesh.num_face_vertices.size();
    benchmark::DoNotOptimize(faces);
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * text.size()));
  state.SetItemsProcessed(static_cast<int64_t>(state.iterations() * faces));
}

}  // namespace

int main(int argc, char** argv) {
  benchmark::Initialize(&argc, argv);
  benchmark::RegisterBenchmark("parse/kelo/", keloReader)->Unit(benchmark::kMillisecond)->MinTime(2.0)->MeasureProcessCPUTime();
  benchmark::RegisterBenchmark("parse/tinyobj/", tinyobjReader)
      ->Unit(benchmark::kMillisecond)
      ->MinTime(2.0)
      ->MeasureProcessCPUTime();
  RatioReporter reporter("/kelo/", "/tinyobj/", "kelo/tinyobjloader ratio of triangles read per processor second");
  benchmark::RunSpecifiedBenchmarks(&reporter);
  reporter.printRatios();
  benchmark::Shutdown();
  return 0;
}
