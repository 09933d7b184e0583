// Writing a voxel source with its mesh voxels split into pieces of bounded face count, read back
// through the voxel store: which faces each piece holds, the pieces' boxes and renumbered
// vertices, the voxels left whole, progress, and damaged input.
#include "proxy/writevoxelfile.h"

#include "proxy/meshvoxelstore.h"
#include "proxy/voxelsplitter.h"
#include "proxytestvoxels.h"
#include "sobrane/testing/nullprogress.h"

#include <gtest/gtest.h>

#include <array>
#include <cstring>
#include <map>
#include <string>
#include <vector>

namespace {

using Corner = std::array<float, 3>;
using Triangle = std::array<Corner, 3>;

template <class T>
void setChannel(MeshVoxel& voxel, int slot, uint16_t id, uint16_t linked, uint32_t flags, const std::vector<T>& values) {
  // The slot has to exist already, so callers size the voxel with setNumChannels first. A failed
  // ASSERT leaves only this helper, and the caller runs on.
  VoxelChannel& channel = voxel.getChannel(slot);
  ASSERT_TRUE(channel.init(3 * sizeof(T), static_cast<uint32_t>(values.size() / 3), id, linked, flags, true));
  if (!values.empty()) std::memcpy(channel.data, values.data(), values.size() * sizeof(T));
}

// A mesh voxel of the given positions and faces, with a texture channel whose vertices are the
// positions scaled by 0.5, a per-face channel holding each face's number, and a voxel info record.
void makeMeshVoxel(MeshVoxel& voxel, const std::vector<float>& positions, const std::vector<int32_t>& faces) {
  std::vector<float> uvs;
  for (float p : positions) uvs.push_back(0.5f * p);
  std::vector<int32_t> faceNumbers;
  for (size_t f = 0; f < faces.size() / 3; ++f) faceNumbers.insert(faceNumbers.end(), {int32_t(f), 0, 0});
  voxel.setNumChannels(6);
  setChannel(voxel, 0, voxelChannelVertexPositions, voxelChannelFaceIndices, voxelChannelPerVertex, positions);
  setChannel(voxel, 1, voxelChannelFaceIndices, voxelChannelVertexPositions, voxelChannelFaces, faces);
  setChannel(voxel, 2, voxelChannelMapFaces + 1, 0, voxelChannelFaces, faces);
  setChannel(voxel, 3, voxelChannelMapVertices + 1, voxelChannelMapFaces + 1, voxelChannelPerVertex, uvs);
  setChannel(voxel, 4, voxelChannelFaceInfo, 0, voxelChannelPerFace, faceNumbers);
  VoxelChannel& info = voxel.getChannel(5);
  ASSERT_TRUE(info.init(20, 1, voxelChannelInfo, 0, voxelChannelVoxelWide, true));
  // Each byte is 7, so a 32-bit field of the record reads 0x07070707 in either byte order.
  std::memset(info.data, 7, 20);
}

// A grid of n x n quads (two triangles each) in the xy plane, tilted slightly in z.
void makeGrid(MeshVoxel& voxel, int n) {
  std::vector<float> positions;
  for (int y = 0; y <= n; ++y)
    for (int x = 0; x <= n; ++x) positions.insert(positions.end(), {float(x), float(y), 0.01f * float(x + y)});
  std::vector<int32_t> faces;
  for (int y = 0; y < n; ++y)
    for (int x = 0; x < n; ++x) {
      // v is the quad's corner with the smallest x and y, and rows are n + 1 vertices apart. With
      // n = 20, quad (1, 1) has v = 22 and the faces 22, 23, 44 and 22, 44, 43.
      const int v = y * (n + 1) + x;
      faces.insert(faces.end(), {v, v + 1, v + n + 2, v, v + n + 2, v + n + 1});
    }
  makeMeshVoxel(voxel, positions, faces);
}

// Resolves the indices to positions, so faces can be compared between meshes that number their
// vertices differently. Indices are not checked and must lie within the vertices.
Triangle triangle(const float* vertices, const int32_t* face) {
  Triangle t;
  for (int c = 0; c < 3; ++c) t[c] = {vertices[3 * face[c]], vertices[3 * face[c] + 1], vertices[3 * face[c] + 2]};
  return t;
}

// A source of one voxel that it owns, with the given flags.
class OneVoxelSource : public TestVoxelSource {
 public:
  // Voxels, boxes and flags run in parallel and must grow together. The box is fixed whatever mesh
  // is put in later, so a test can tell it from a box worked out from the corners.
  explicit OneVoxelSource(int voxelFlags = meshVoxelGeometry) {
    voxels.emplace_back();
    boxes.emplace_back(KUtils::Vector(-1.0f, -1.0f, -1.0f), KUtils::Vector(1.0f, 1.0f, 1.0f));
    flags.push_back(voxelFlags);
  }
  MeshVoxel& voxel() { return voxels[0]; }
};

// Titles and totals go into one list, so a test sees their order relative to each other; other
// progress calls are not recorded here.
class RecordingProgress : public NullProgress {
 public:
  void setTitle(const char* title) override { calls.push_back(std::string("title ") + title); }
  void setTotal(unsigned total) override { calls.push_back("total " + std::to_string(total)); }
  std::vector<std::string> calls;
};

struct WrittenFile {
  MeshVoxelStore store;
  std::vector<MeshVoxel*> voxels;
  // The body runs before the members are destroyed, so the voxels go back while the store still
  // exists.
  ~WrittenFile() {
    for (MeshVoxel* voxel : voxels) store.releaseVoxel(voxel, nullptr);
  }
};

// Writes the source with the limit and opens the result, every voxel taken.
void writeAndOpen(TestVoxelSource& source, const std::string& name, int limit, WrittenFile& file) {
  const std::string path = proxyTempPath(name);
  ASSERT_EQ(1, writeVoxelFile(&source, path.c_str(), limit, nullptr));
  // Each voxel taken from the source has to be given back, and taken once, not once for each
  // piece.
  EXPECT_EQ(0, source.held);
  EXPECT_EQ(source.getNumVoxels(), source.taken);
  ASSERT_EQ(1, file.store.open(path.c_str()));
  // Entry i of file.voxels is voxel i of the store. A failed ASSERT returns only from this helper,
  // so tests check the voxel count before they index.
  for (int i = 0; i < file.store.getNumVoxels(); ++i) {
    file.voxels.push_back(file.store.getVoxel(i, nullptr));
    ASSERT_EQ(nullptr, file.voxels.back()->getReadError());
  }
}

}  // namespace

// Six faces under a limit of six stay together, so a piece may reach the limit itself. The bit
// 0x100 has to come back along with the preview flag.
TEST(WriteVoxelFile, SmallMeshVoxelIsOnePieceAndPreviewStaysWhole) {
  TestVoxelSource source;
  source.add(6, 3, meshVoxelGeometry);
  source.add(2, 8, meshVoxelPreview | 0x100);
  WrittenFile file;
  writeAndOpen(source, "small.klmesh", 6, file);
  ASSERT_EQ(2, file.store.getNumVoxels());
  EXPECT_EQ(meshVoxelGeometry, file.store.getVoxelFlags(0));
  EXPECT_EQ(meshVoxelPreview | 0x100, file.store.getVoxelFlags(1));
  // The test voxels' faces use every vertex in order, so renumbering keeps every channel as it was.
  for (int v = 0; v < 2; ++v) {
    SCOPED_TRACE(v);
    ASSERT_EQ(source.voxels[v].getNumChannels(), file.voxels[v]->getNumChannels());
    for (int c = 0; c < source.voxels[v].getNumChannels(); ++c) {
      const VoxelChannel& expected = source.voxels[v].getChannel(c);
      // Looked up by id, so the file may hold the channels in another order.
      const VoxelChannel* actual = file.voxels[v]->findChannel(expected.id);
      ASSERT_NE(nullptr, actual);
      EXPECT_EQ(expected.linkedId, actual->linkedId);
      EXPECT_EQ(expected.flags, actual->flags);
      ASSERT_EQ(expected.byteSize(), actual->byteSize());
      EXPECT_EQ(0, std::memcmp(expected.data, actual->data, expected.byteSize())) << expected.id;
    }
  }
  // The piece's box is its corners' box; the preview keeps the source's box.
  KUtils::Box box;
  file.store.getVoxelBBox(box, 0);
  EXPECT_EQ(3.0f, box.pmin.x);
  // Six faces, each from 3 + f to 5 + f in x, end at 5 + 5 = 10.
  EXPECT_EQ(3.0f + 7.0f, box.pmax.x);
  EXPECT_EQ(1.5f, box.pmax.z);
  file.store.getVoxelBBox(box, 1);
  EXPECT_EQ(source.boxes[1].pmin.x, box.pmin.x);
  EXPECT_EQ(source.boxes[1].pmax.y, box.pmax.y);
}

// The per-face channel carries each face's number in the source, which ties a face in a piece to
// its original whatever order the pieces come in. Corners, texture values and face counts are all
// checked through that number.
TEST(WriteVoxelFile, PiecesHoldEveryFaceOnceWithTheirOwnVertices) {
  OneVoxelSource source;
  const int n = 20;
  makeGrid(source.voxel(), n);
  const MeshVoxel& mesh = source.voxel();
  WrittenFile file;
  writeAndOpen(source, "grid.klmesh", 50, file);
  // The 800 faces at no more than 50 each need at least 16 pieces, and 800 / 50 - 1 is 15.
  ASSERT_GT(file.store.getNumVoxels(), 2 * n * n / 50 - 1);
  std::map<int, int> seen;
  for (int i = 0; i < file.store.getNumVoxels(); ++i) {
    SCOPED_TRACE(i);
    const MeshVoxel& piece = *file.voxels[i];
    EXPECT_EQ(meshVoxelGeometry, file.store.getVoxelFlags(i));
    ASSERT_GT(piece.getNumFaces(), 0);
    ASSERT_LE(piece.getNumFaces(), 50);
    ASSERT_NE(nullptr, piece.getInfo());
    EXPECT_EQ(0x07070707u, piece.getInfo()->smoothFlags);
    const auto* numbers = static_cast<const int32_t*>(piece.findChannel(voxelChannelFaceInfo)->data);
    const VoxelChannel* uvFaces = piece.findChannel(voxelChannelMapFaces + 1);
    const VoxelChannel* uvs = piece.findChannel(voxelChannelMapVertices + 1);
    ASSERT_EQ(uint32_t(piece.getNumFaces()), uvFaces->elementCount);
    KUtils::Box corners;
    int nextNew = 0;
    for (int f = 0; f < piece.getNumFaces(); ++f) {
      const int number = numbers[3 * f];
      ++seen[number];
      const int32_t* face = piece.getFaces() + 3 * f;
      EXPECT_EQ(triangle(mesh.getVertices(), mesh.getFaces() + 3 * number), triangle(piece.getVertices(), face));
      const Triangle uv = triangle(static_cast<const float*>(uvs->data), static_cast<const int32_t*>(uvFaces->data) + 3 * f);
      EXPECT_EQ(0.5f * mesh.getVertices()[3 * mesh.getFaces()[3 * number]], uv[0][0]);
      for (int c = 0; c < 3; ++c) {
        // Renumbered from 0 in order of first use.
        ASSERT_LE(face[c], nextNew);
        // Faces 0, 1, 2 and 0, 2, 3 move nextNew to 3 and then to 4; an index above nextNew would
        // mean that a number was passed over.
        if (face[c] == nextNew) ++nextNew;
        const float* v = piece.getVertices() + 3 * face[c];
        corners += KUtils::Vector(v[0], v[1], v[2]);
      }
    }
    // No vertex is left that no face uses. The texture faces repeat the same indices, so there are
    // as many texture vertices.
    EXPECT_EQ(nextNew, piece.getNumVertices());
    EXPECT_EQ(uint32_t(nextNew), uvs->elementCount);
    KUtils::Box box;
    file.store.getVoxelBBox(box, i);
    for (int axis = 0; axis < 3; ++axis) {
      EXPECT_EQ(corners.pmin[axis], box.pmin[axis]);
      EXPECT_EQ(corners.pmax[axis], box.pmax[axis]);
    }
  }
  ASSERT_EQ(size_t(2 * n * n), seen.size());
  for (const auto& [face, count] : seen) EXPECT_EQ(1, count) << face;
}

TEST(WriteVoxelFile, FaceOnTheSplitValueGoesToTheSecondPiece) {
  OneVoxelSource source;
  // Face 0 spans x 0..1, face 1 spans x 1..2: the box's middle is x = 1, face 1's smallest x.
  makeMeshVoxel(source.voxel(), {0, 0, 0, 1, 0.5f, 0, 1, 0, 0, 2, 0.5f, 0, 2, 0, 0}, {3, 4, 2, 0, 2, 1});
  WrittenFile file;
  // The triangle over x 1..2 comes first in the index array but is expected in piece 1, so the
  // order follows the split: a smallest x below 1 goes to the first piece, and 1 itself does not.
  writeAndOpen(source, "tie.klmesh", 1, file);
  ASSERT_EQ(2, file.store.getNumVoxels());
  KUtils::Box first, second;
  file.store.getVoxelBBox(first, 0);
  file.store.getVoxelBBox(second, 1);
  EXPECT_EQ(0.0f, first.pmin.x);
  EXPECT_EQ(1.0f, first.pmax.x);
  EXPECT_EQ(1.0f, second.pmin.x);
  EXPECT_EQ(2.0f, second.pmax.x);
}

TEST(WriteVoxelFile, FacesThatCannotBeDividedStayOnePiece) {
  struct Case {
    const char* name;
    std::vector<float> positions;
    std::vector<int32_t> faces;
    int limit;
    std::vector<int> pieceFaces;
  };
  // A limit that cannot be met is exceeded, and no face is dropped for it, so a single face stays
  // even under a limit of 0. Faces without area are kept too. A voxel with no face gives no piece,
  // and the file then holds no voxel.
  const std::vector<Case> cases = {
      // Every corner in one point: the range is handed down whole to the depth limit.
      {"coincident", {1, 1, 1, 1, 1, 1, 1, 1, 1}, {0, 1, 2, 2, 1, 0, 0, 0, 0, 1, 2, 0, 1, 1, 1}, 2, {5}},
      // Long faces that all reach below the middle.
      {"long", {0, 0, 0, 10, 0, 0, 10, 1, 0, 5, 1, 0}, {0, 1, 2, 0, 2, 3, 0, 3, 1}, 1, {3}},
      {"one face", {0, 0, 0, 1, 0, 0, 0, 1, 0}, {0, 1, 2}, 0, {1}},
      {"no face", {0, 0, 0}, {}, 10, {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    OneVoxelSource source;
    makeMeshVoxel(source.voxel(), c.positions, c.faces);
    WrittenFile file;
    writeAndOpen(source, std::string("whole_") + c.name + ".klmesh", c.limit, file);
    std::vector<int> pieceFaces;
    for (MeshVoxel* voxel : file.voxels) pieceFaces.push_back(voxel->getNumFaces());
    EXPECT_EQ(c.pieceFaces, pieceFaces);
  }
}

TEST(WriteVoxelFile, ReportsProgressStages) {
  TestVoxelSource source;
  source.add(4, 1, meshVoxelGeometry);
  source.add(1, 2, meshVoxelPreview);
  RecordingProgress progress;
  const std::string path = proxyTempPath("progress.klmesh");
  ASSERT_EQ(1, writeVoxelFile(&source, path.c_str(), 10, &progress));
  // The first total is the mesh voxel's four faces and the second its single piece, since four fit
  // the limit of 10. The preview is read last and adds only its reading title.
  const std::vector<std::string> expected = {"title Reading voxel", "title Subdividing voxel", "total 4",
                                             "title Saving voxel", "total 1", "title Reading voxel"};
  EXPECT_EQ(expected, progress.calls);
}

TEST(WriteVoxelFile, FileThatCannotBeCreatedReadsNothing) {
  TestVoxelSource source;
  source.add(2, 1, meshVoxelGeometry);
  // The folder does not exist, so the file cannot be created. With taken still 0, the output must
  // be opened before the source is asked for a voxel.
  EXPECT_EQ(0, writeVoxelFile(&source, (proxyTempPath("missing") + "/folder/out.klmesh").c_str(), 10, nullptr));
  EXPECT_EQ(0, source.taken);
}

TEST(WriteVoxelFile, DamagedIndicesAndShortChannelsAreWrittenSafely) {
  OneVoxelSource source;
  makeMeshVoxel(source.voxel(), {0, 0, 0, 1, 0, 0, 0, 1, 0}, {0, 1, 2, 2, 99, -5, 7, 8, 9});
  // The per-face channel holds two of the three faces; the texture faces only one.
  source.voxel().findChannel(voxelChannelFaceInfo)->elementCount = 2;
  // Only the counts shrink and the buffers keep their size, so the writer has to go by
  // elementCount: the entries past it still hold plausible values.
  source.voxel().findChannel(voxelChannelMapFaces + 1)->elementCount = 1;
  WrittenFile file;
  writeAndOpen(source, "damaged.klmesh", 10, file);
  ASSERT_EQ(1, file.store.getNumVoxels());
  const MeshVoxel& piece = *file.voxels[0];
  ASSERT_EQ(3, piece.getNumFaces());
  const std::vector<int32_t> faces(piece.getFaces(), piece.getFaces() + 9);
  // With three vertices, the indices 99, -5, 7, 8 and 9 become -1. The faces themselves stay, so
  // they still line up with the per-face data.
  EXPECT_EQ((std::vector<int32_t>{0, 1, 2, 2, -1, -1, -1, -1, -1}), faces);
  const auto* uvFaces = static_cast<const int32_t*>(piece.findChannel(voxelChannelMapFaces + 1)->data);
  EXPECT_EQ((std::vector<int32_t>{0, 1, 2, -1, -1, -1, -1, -1, -1}), std::vector<int32_t>(uvFaces, uvFaces + 9));
  const auto* numbers = static_cast<const int32_t*>(piece.findChannel(voxelChannelFaceInfo)->data);
  // Missing texture faces are filled with -1 but missing per-face data with 0, so the third face
  // reads as number 0, like the first.
  EXPECT_EQ((std::vector<int32_t>{0, 0, 0, 1, 0, 0, 0, 0, 0}), std::vector<int32_t>(numbers, numbers + 9));
}

TEST(VoxelSplitter, WrittenAsASourceGivesTheSplitFile) {
  OneVoxelSource source;
  makeGrid(source.voxel(), 6);
  const std::string split = proxyTempPath("split.klmesh");
  ASSERT_EQ(1, writeVoxelFile(&source, split.c_str(), 10, nullptr));
  VoxelSplitter splitter(nullptr);
  // The same mesh is divided a second time, so the files match only if writeVoxelFile left it
  // unchanged. Equal bytes also mean equal order, boxes and flags of the pieces.
  splitter.split(source.voxel(), 10);
  EXPECT_GT(splitter.getNumVoxels(), 6);
  const std::string pieces = proxyTempPath("pieces.klmesh");
  ASSERT_EQ(1, splitter.saveToFile(pieces.c_str()));
  EXPECT_EQ(readBytes(split), readBytes(pieces));
}
