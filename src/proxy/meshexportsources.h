// The voxel sources of the mesh export: one node's mesh in its object space, or every exportable
// node of the selection in world space, each followed by one preview voxel. Mesh voxels are built
// when the writer asks for them and freed when it gives them back.
#pragma once

#include "host/interval.h"
#include "host/matrix3.h"
#include "proxy/meshpreview.h"
#include "proxy/meshvoxel.h"
#include "proxy/meshvoxelsource.h"

#include <memory>
#include <vector>

class INode;
class Mesh;
class TriObject;

// The triangle object of a node's world state at t (hidden nodes included), deleted at the end
// when it was made for the export.
class ExportMesh {
 public:
  ExportMesh(INode* node, TimeValue t);
  ~ExportMesh();
  ExportMesh(const ExportMesh&) = delete;
  ExportMesh& operator=(const ExportMesh&) = delete;

  // Null when the node's object cannot become a triangle object (a light, a camera, a dummy).
  TriObject* triObject() const { return tri_; }
  Mesh& mesh() const;
  // The node's wire colour as the host's colour, three floats in 0..1.
  const float* wireColour() const { return wireColour_; }

 private:
  TriObject* tri_ = nullptr;
  bool madeForExport_ = false;
  float wireColour_[3] = {};
};

// The sources' shared answers: the release, which detaches the borrowed preview arrays before the
// voxel's channels are freed.
class ExportVoxelSource : public MeshVoxelSource {
 public:
  void releaseVoxel(MeshVoxel* voxel, int64_t* bytesFreed) override;

 protected:
  ExportVoxelSource() = default;
  ~ExportVoxelSource() = default;
  MeshVoxel* previewVoxel();

  MeshPreview preview_;
  MeshVoxel previewVoxel_;
};

// Voxel 0 is the node's mesh in object space (flags 1); voxel 1 the preview (flags 2). Both have
// the box of the mesh's vertices.
class NodeVoxelSource : public ExportVoxelSource {
 public:
  // The preview takes its faces from mesh now.
  explicit NodeVoxelSource(const ExportMesh& mesh);

  int getNumVoxels() override { return 2; }
  KUtils::Box getVoxelBBox(KUtils::Box& box, int index) override;
  int getVoxelFlags(int index) override { return index == 0 ? meshVoxelGeometry : meshVoxelPreview; }
  MeshVoxel* getVoxel(int index, int64_t* bytesLoaded) override;

 private:
  const ExportMesh& mesh_;
  MeshVoxel meshVoxel_;
};

// Voxels 0 .. n - 1 are the exportable nodes' meshes under their object transforms (flags 1),
// voxel n the preview (flags 2) with the box of all of them.
class SelectionVoxelSource : public ExportVoxelSource {
 public:
  struct Record {
    std::unique_ptr<ExportMesh> mesh;
    Matrix3 objectTM;
    MeshVoxel voxel;
  };
  // Takes the exportable nodes' meshes (those without a triangle object are left out), objectTM
  // each node's GetObjTMBeforeWSM at t, and fills the preview across them in order.
  SelectionVoxelSource(const std::vector<INode*>& nodes, TimeValue t);
  // The meshes made for the export are deleted last first.
  ~SelectionVoxelSource();

  int numRecords() const { return int(records_.size()); }

  int getNumVoxels() override { return int(records_.size()) + 1; }
  KUtils::Box getVoxelBBox(KUtils::Box& box, int index) override;
  int getVoxelFlags(int index) override {
    return index < int(records_.size()) ? meshVoxelGeometry : meshVoxelPreview;
  }
  MeshVoxel* getVoxel(int index, int64_t* bytesLoaded) override;

 private:
  std::vector<Record> records_;
  KUtils::Box previewBox_;
};
