// The cordane program run as a user runs it: its console output and exit codes, and the proxy
// mesh file it writes, read back through the voxel store.
#include "plyfixtures.h"

#include "proxy/meshvoxelstore.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>

#include <algorithm>
#include <array>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

extern char** environ;

namespace {

// Compared as whole strings with what the program prints, so a change to the program's text must
// be repeated here.
const std::string banner = "Coverter of .ply files to .klmesh files\nKelo proxy mesh converter\n\n";
const std::string usage =
    "Usage: cordane <inputFile> <outputFile>\n<inputFile> is a .ply file\n<outputFile> is a .klmesh file\n";

// The exit code and the captured standard output; the status stays -1000 when the program could
// not be started or did not exit normally.
struct ProgramRun {
  int status;
  std::string output;
};

// Runs the program with the arguments, its standard output caught in a file.
ProgramRun runCordane(const std::vector<std::string>& arguments) {
  const std::string outputPath = plyTempPath("stdout.txt");
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  // Descriptor 1 is replaced in the child only; error output is not captured.
  posix_spawn_file_actions_addopen(&actions, 1, outputPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
  std::vector<std::string> words = {KELO_CORDANE_PROGRAM};
  words.insert(words.end(), arguments.begin(), arguments.end());
  std::vector<char*> argv;
  // The pointers refer into words, which must not change until the program has been started.
  for (std::string& word : words) argv.push_back(word.data());
  argv.push_back(nullptr);
  pid_t child = 0;
  // Exit codes read by WEXITSTATUS lie between 0 and 255, so -1000 cannot be mistaken for one.
  ProgramRun run{-1000, ""};
  if (posix_spawn(&child, KELO_CORDANE_PROGRAM, &actions, nullptr, argv.data(), environ) == 0) {
    int status = 0;
    waitpid(child, &status, 0);
    if (WIFEXITED(status)) run.status = WEXITSTATUS(status);
  }
  posix_spawn_file_actions_destroy(&actions);
  std::ifstream in(outputPath, std::ios::binary);
  run.output.assign(std::istreambuf_iterator<char>(in), {});
  return run;
}

using Triangle = std::array<float, 9>;

// The triangles of a voxel by their corner positions.
std::vector<Triangle> triangles(const MeshVoxel& voxel) {
  std::vector<Triangle> result;
  for (int f = 0; f < voxel.getNumFaces(); ++f) {
    Triangle t;
    // Copies the three coordinates of each corner, so triangles compare equal however the voxel
    // numbers its vertices.
    for (int c = 0; c < 3; ++c)
      std::copy_n(voxel.getVertices() + 3 * voxel.getFaces()[3 * f + c], 3, t.begin() + 3 * c);
    result.push_back(t);
  }
  return result;
}

// Takes the first three corners of each face, the same rule the converter applies to polygons.
std::vector<Triangle> triangles(const PlyFixture& mesh) {
  std::vector<Triangle> result;
  for (const std::vector<int32_t>& face : mesh.faces) {
    Triangle t;
    for (int c = 0; c < 3; ++c) std::copy_n(mesh.vertices[face[c]].begin(), 3, t.begin() + 3 * c);
    result.push_back(t);
  }
  return result;
}

}  // namespace

TEST(Cordane, CommandLineErrors) {
  const std::string text = writePlyFile("notply.txt", "solid cube\nendsolid cube\n");
  const std::string mesh = writePlyFile("valid.ply", plyFile(stripMesh(4), plyAscii));
  struct Case {
    const char* name;
    std::vector<std::string> arguments;
    std::string output;
    int status;
  };
  // WEXITSTATUS yields only the low eight bits, so a program that returns -1 is seen as 255. A
  // failed write ends with 0, while a successful conversion ends with 1 in the tests below.
  const std::vector<Case> cases = {
      {"no argument", {}, banner + usage, 255},
      {"one argument", {mesh}, banner + usage, 255},
      {"missing input", {plyTempPath("absent.ply"), plyTempPath("out.klmesh")}, banner + "Could not open file\n", 254},
      {"not ply", {text, plyTempPath("out.klmesh")}, banner + "Wrong .ply format\n", 253},
      {"missing folder", {mesh, plyTempPath("absent") + "/out.klmesh"}, banner + "Error writing file\n", 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const ProgramRun run = runCordane(c.arguments);
    EXPECT_EQ(c.status, run.status);
    EXPECT_EQ(c.output, run.output);
  }
}

TEST(Cordane, ConvertsAMeshIntoVoxelsOfAtMostTenThousandFacesAndAPreview) {
  // 11250 faces: more than one voxel's worth.
  const PlyFixture grid = gridMesh(75);
  const std::string input = writePlyFile("grid.ply", plyFile(grid, plyBinaryLittleEndian));
  const std::string output = plyTempPath("grid.klmesh");
  // The third argument checks that surplus arguments do not stop the conversion.
  const ProgramRun run = runCordane({input, output, "ignored"});
  ASSERT_EQ(1, run.status);
  EXPECT_EQ(banner, run.output);

  MeshVoxelStore store;
  ASSERT_EQ(1, store.open(output.c_str()));
  const int count = store.getNumVoxels();
  // 11250 faces at no more than 10000 per voxel need at least two mesh voxels, and the preview
  // makes three. The exact split is left open.
  ASSERT_GE(count, 3);
  std::vector<Triangle> written;
  for (int i = 0; i < count - 1; ++i) {
    SCOPED_TRACE(i);
    EXPECT_EQ(meshVoxelGeometry, store.getVoxelFlags(i));
    MeshVoxel* voxel = store.getVoxel(i, nullptr);
    EXPECT_EQ(nullptr, voxel->getReadError());
    EXPECT_GT(voxel->getNumFaces(), 0);
    EXPECT_LE(voxel->getNumFaces(), 10000);
    const std::vector<Triangle> pieces = triangles(*voxel);
    written.insert(written.end(), pieces.begin(), pieces.end());
    store.releaseVoxel(voxel, nullptr);
  }
  std::vector<Triangle> expected = triangles(grid);
  // Faces may be spread over the voxels in any order, so both lists are sorted before comparing.
  // Equality then shows that no face was lost, doubled or changed; the order of corners within a
  // face still counts.
  std::sort(expected.begin(), expected.end());
  std::sort(written.begin(), written.end());
  EXPECT_EQ(expected, written);

  // The preview comes last: every face whose number times 10000 / 11250 passes an integer.
  EXPECT_EQ(meshVoxelPreview, store.getVoxelFlags(count - 1));
  MeshVoxel* preview = store.getVoxel(count - 1, nullptr);
  // The quotient climbs from 0 to 10000 in steps of at most 1, so exactly 10000 faces are sampled.
  ASSERT_EQ(10000, preview->getNumFaces());
  const std::vector<Triangle> sampled = triangles(*preview);
  const std::vector<Triangle> source = triangles(grid);
  // Face number 1 gives 10000 / 11250 = 0 and is skipped; number 2 gives 20000 / 11250 = 1, so the
  // first sample is source[1].
  EXPECT_EQ(source[1], sampled[0]);
  // Number 11250 gives 10000 and number 11249 gives 9999, so the last face is always among the
  // samples.
  EXPECT_EQ(source[source.size() - 1], sampled[sampled.size() - 1]);
  store.releaseVoxel(preview, nullptr);
}

TEST(Cordane, ConvertsTheAsciiCubeFixture) {
  const std::string output = plyTempPath("cube.klmesh");
  const ProgramRun run = runCordane({std::string(KELO_CORDANE_DATA) + "/cube.ply", output});
  ASSERT_EQ(1, run.status);
  MeshVoxelStore store;
  ASSERT_EQ(1, store.open(output.c_str()));
  // Six faces fit into one mesh voxel, which the preview follows.
  ASSERT_EQ(2, store.getNumVoxels());
  KUtils::Box box;
  store.getVoxelBBox(box, 1);
  EXPECT_EQ(-1.0f, box.pmin.x);
  EXPECT_EQ(1.0f, box.pmax.z);
  MeshVoxel* voxel = store.getVoxel(0, nullptr);
  // Six quads keep their first three corners, which use all eight vertices; the colours ride along.
  EXPECT_EQ(6, voxel->getNumFaces());
  EXPECT_EQ(8, voxel->getNumVertices());
  const VoxelChannel* colors = voxel->findChannel(voxelChannelMapVertices);
  // Ends the test here if the colours are missing, before the pointer is used.
  ASSERT_NE(nullptr, colors);
  EXPECT_EQ(8u, colors->elementCount);
  store.releaseVoxel(voxel, nullptr);
  MeshVoxel* preview = store.getVoxel(1, nullptr);
  EXPECT_EQ(6, preview->getNumFaces());
  // Sampled faces do not share vertices, so six faces carry 6 * 3 = 18 of them instead of the
  // cube's eight.
  EXPECT_EQ(18, preview->getNumVertices());
  store.releaseVoxel(preview, nullptr);
}
