// A PLY mesh (ASCII, binary big-endian or binary little-endian) offered as a proxy mesh voxel
// source: readPlyFile reads the header and the vertices; the faces stay in the file and are read
// when the writer takes the mesh voxels, in order, so the whole face list is never held at once.
// The voxels are one mesh voxel per 10,000,000 faces, each carrying every vertex position (and
// colour), then one preview voxel of at most 10000 faces sampled evenly over the mesh.
#pragma once

#include "cordane/plyinput.h"
#include "cordane/plyproperty.h"
#include "proxy/meshvoxel.h"
#include "proxy/meshvoxelsource.h"

#include <vector>

namespace KUtils {
class ProgressCallback;
}  // namespace KUtils

class PlyMesh final : public MeshVoxelSource {
 public:
  static constexpr int facesPerMeshVoxel = 10000000;
  static constexpr int previewFaceLimit = 10000;

  // progress may be null; it receives the vertex and face reading.
  explicit PlyMesh(KUtils::ProgressCallback* progress);
  ~PlyMesh();
  PlyMesh(const PlyMesh&) = delete;
  PlyMesh& operator=(const PlyMesh&) = delete;

  // Reads the header and the vertices, each position multiplied by scale: 0 on success, 1 when
  // the file cannot be opened, 2 when it is no PLY file of the accepted form (the file is then
  // closed). Beyond the header's own form that is: no element "vertex" or "face", or an element
  // that claims more items than the rest of the file can hold.
  int readPlyFile(const char* fileName, float scale);

  // faceCount / 10,000,000 + 2 after a successful read, else 0.
  int getNumVoxels() override { return voxelCount_; }
  // The box of all vertices, whatever the index.
  KUtils::Box getVoxelBBox(KUtils::Box& box, int index) override;
  // 2 for the last voxel (the preview), 1 for the others.
  int getVoxelFlags(int index) override;
  // Mesh voxel i: channel 0 all positions, channel 1 faces i·10,000,000 up to the next voxel's
  // (read from the file now), channel 1000 the colours when the file has them. Polygons keep their
  // first three corners; a face without three int indices inside the vertices has no corners and
  // is left out. The preview voxel holds the faces sampled so far. Indices out of order are read
  // again from the file's faces.
  MeshVoxel* getVoxel(int index, int64_t* bytesLoaded) override;
  // Gives back the mesh's own arrays and frees the rest (a mesh voxel's faces).
  void releaseVoxel(MeshVoxel* voxel, int64_t* bytesFreed) override;

  PlyFormat getFormat() const { return format_; }
  int getVertexCount() const { return vertexCount_; }
  int getFaceCount() const { return faceCount_; }
  const std::vector<float>& getPositions() const { return positions_; }
  // Empty when the file has no colours.
  const std::vector<float>& getColors() const { return colors_; }

 private:
  bool readHeader();
  bool readBody(float scale);
  // Whether count items of the element fit in the rest of the file.
  bool fitsInFile(const PlyElement& element);
  void readItem(const PlyElement& element);
  void readVertices(const PlyElement& element, float scale);
  // Reads faces up to end into faces (from first on), sampling the preview from faces read for
  // the first time.
  void readFaces(int first, int end, VoxelChannel& faces);
  void samplePreview(int64_t number, const int32_t corners[3]);
  // Unhooks the channels whose data are the mesh's own arrays.
  void detach(MeshVoxel& voxel);
  void freeMem();

  KUtils::ProgressCallback* progress_;
  PlyInput in_;
  PlyFormat format_ = plyAscii;
  std::vector<PlyElement> elements_;
  std::vector<PlyProperty> properties_;
  std::vector<MeshVoxel> voxels_;
  int voxelCount_ = 0;
  KUtils::Box bounds_;
  int vertexCount_ = 0;
  int faceCount_ = 0;
  std::vector<float> positions_;
  std::vector<float> colors_;
  std::vector<float> previewPoints_;
  std::vector<int32_t> previewFaces_;
  // Where the face element's data begin, the element itself, the next face the input is at, and
  // the faces read so far at least once.
  int64_t facesStart_ = 0;
  int faceElement_ = -1;
  int nextFace_ = 0;
  int64_t facesSeen_ = 0;
};
