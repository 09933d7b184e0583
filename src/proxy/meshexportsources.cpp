/*
 * Turns scene nodes into voxels that a writer can take one at a time. The source constructors feed
 * the triangle meshes to preview_ straight away, while the full mesh voxels are built only when
 * getVoxel asks for them. The preview follows the meshes by index, and releaseVoxel ends its loan
 * before freeing channels. Mesh boxes and voxels are computed from the triangle objects on
 * request, so those objects must stay alive as long as the source is used.
 */
#include "proxy/meshexportsources.h"

#include "host/inode.h"
#include "host/triobject.h"
#include "proxy/nodemeshvoxel.h"

namespace {

KUtils::Box vertexBox(const Mesh& mesh, const Matrix3* transform) {
  KUtils::Box box;
  for (int v = 0; v < mesh.getNumVerts(); v++) {
    const Point3 p = transform ? mesh.getVert(v) * *transform : mesh.getVert(v);
    box += KUtils::Vector(p.x, p.y, p.z);
  }
  return box;
}

// Must run after MeshPreview::start and pass exactly the faces counted there, because offerFace
// chooses by running face number.
void offerFaces(MeshPreview& preview, const Mesh& mesh, const Matrix3* transform) {
  for (int f = 0; f < mesh.getNumFaces(); f++) {
    Point3 corners[3];
    for (int k = 0; k < 3; k++) {
      corners[k] = mesh.getVert(int(mesh.faces[f].v[k]));
      if (transform) corners[k] = corners[k] * *transform;
    }
    preview.offerFace(corners[0], corners[1], corners[2]);
  }
}

}  // namespace

ExportMesh::ExportMesh(INode* node, TimeValue t) {
  const DWORD wire = node->GetWireColor();
  // The lowest byte becomes component 0: 0x000080FF gives 1.0, about 0.502 and 0.
  for (int c = 0; c < 3; c++) wireColour_[c] = float((wire >> (8 * c)) & 0xFF) / 255.0f;
  Object* object = node->EvalWorldState(t, TRUE).obj;
  if (object == nullptr || !object->CanConvertToType(triObjectClassID)) return;
  tri_ = static_cast<TriObject*>(object->ConvertToType(t, triObjectClassID));
  // The conversion may return the evaluated object itself, which is not this class's to delete;
  // only a different pointer is a fresh object for the destructor.
  madeForExport_ = tri_ != nullptr && tri_ != object;
}

ExportMesh::~ExportMesh() {
  if (madeForExport_) tri_->DeleteMe();
}

// Requires a non-null triObject(); callers test that first.
Mesh& ExportMesh::mesh() const { return tri_->GetMesh(); }

MeshVoxel* ExportVoxelSource::previewVoxel() {
  preview_.lendTo(previewVoxel_);
  return &previewVoxel_;
}

void ExportVoxelSource::releaseVoxel(MeshVoxel* voxel, int64_t* bytesFreed) {
  if (bytesFreed) *bytesFreed = int64_t(voxel->getMemUsage());
  // The preview's data belong to the vectors in preview_, so freeMem must not find them still
  // attached.
  if (voxel == &previewVoxel_) MeshPreview::returnFrom(*voxel);
  voxel->freeMem();
}

NodeVoxelSource::NodeVoxelSource(const ExportMesh& mesh) : mesh_(mesh) {
  preview_.start(uint64_t(mesh.mesh().getNumFaces()));
  offerFaces(preview_, mesh.mesh(), nullptr);
}

KUtils::Box NodeVoxelSource::getVoxelBBox(KUtils::Box& box, int) { return box = vertexBox(mesh_.mesh(), nullptr); }

MeshVoxel* NodeVoxelSource::getVoxel(int index, int64_t* bytesLoaded) {
  if (index != 0) {
    if (bytesLoaded) *bytesLoaded = 0;
    return previewVoxel();
  }
  buildNodeMeshVoxel(mesh_.mesh(), Matrix3(TRUE), meshVoxel_, mesh_.wireColour());
  if (bytesLoaded) *bytesLoaded = int64_t(meshVoxel_.getMemUsage());
  return &meshVoxel_;
}

SelectionVoxelSource::SelectionVoxelSource(const std::vector<INode*>& nodes, TimeValue t) {
  // The total over all nodes must be known before the first face is offered. Meshes of 15000 and
  // 5000 faces share the total 20000, so the preview takes 7500 and 2500 faces from them.
  uint64_t totalFaces = 0;
  for (INode* node : nodes) {
    auto mesh = std::make_unique<ExportMesh>(node, t);
    if (!mesh->triObject()) continue;
    totalFaces += uint64_t(mesh->mesh().getNumFaces());
    records_.push_back(Record{std::move(mesh), node->GetObjTMBeforeWSM(t), MeshVoxel()});
  }
  preview_.start(totalFaces);
  for (const Record& record : records_) {
    offerFaces(preview_, record.mesh->mesh(), &record.objectTM);
    previewBox_ += vertexBox(record.mesh->mesh(), &record.objectTM);
  }
}

// A vector does not promise the order in which it destroys its elements, so they are popped from
// the back one by one.
SelectionVoxelSource::~SelectionVoxelSource() {
  while (!records_.empty()) records_.pop_back();
}

KUtils::Box SelectionVoxelSource::getVoxelBBox(KUtils::Box& box, int index) {
  if (index < int(records_.size())) {
    const Record& record = records_[size_t(index)];
    return box = vertexBox(record.mesh->mesh(), &record.objectTM);
  }
  return box = previewBox_;
}

MeshVoxel* SelectionVoxelSource::getVoxel(int index, int64_t* bytesLoaded) {
  // With three records, indices 0 to 2 are meshes and 3 is the preview.
  if (index >= int(records_.size())) {
    if (bytesLoaded) *bytesLoaded = 0;
    return previewVoxel();
  }
  Record& record = records_[size_t(index)];
  buildNodeMeshVoxel(record.mesh->mesh(), record.objectTM, record.voxel, record.mesh->wireColour());
  if (bytesLoaded) *bytesLoaded = int64_t(record.voxel.getMemUsage());
  return &record.voxel;
}
