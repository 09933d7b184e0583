/*
 * Loads a PLY file in two stages and hands it out as voxels. readPlyFile parses the header into
 * one flat property table, loads the vertices and notes where the faces begin; the input stays
 * open because getVoxel later pulls the faces from it through readFaces. Each item's values land
 * in properties_ and must be picked up before the next item overwrites them. Voxels borrow the
 * position, colour and preview arrays, so detach has to unhook those before a voxel's memory is
 * freed. The preview fills while faces are first read, so it is complete only after the mesh
 * voxels were taken.
 */
#include "cordane/plymesh.h"

#include "foundation/debugoutput.h"
#include "sobrane/progresscallback.h"

#include <algorithm>
#include <climits>
#include <cstring>
#include <strings.h>

namespace {

bool sameWord(const std::string& word, const char* expected) { return strcasecmp(word.c_str(), expected) == 0; }

// The last property of the range with that name and type, or -1.
int findProperty(const std::vector<PlyProperty>& properties, const PlyElement& element, const char* name,
                 PlyValueType type, bool isList = false) {
  int found = -1;
  // The name must match in case too, unlike the header keywords that go through sameWord.
  for (int p = element.firstProperty; p < element.endProperty; ++p)
    if (properties[p].name == name && properties[p].type == type && properties[p].isList == isList) found = p;
  return found;
}

}  // namespace

PlyMesh::PlyMesh(KUtils::ProgressCallback* progress) : progress_(progress) {}

PlyMesh::~PlyMesh() {
  // Members are destroyed in reverse order, so the lent arrays go before voxels_; without this the
  // voxels would still point at them.
  for (MeshVoxel& voxel : voxels_) detach(voxel);
}

int PlyMesh::readPlyFile(const char* fileName, float scale) {
  freeMem();
  if (!in_.open(fileName)) return 1;
  if (readHeader() && readBody(scale)) return 0;
  // Drops whatever was parsed before the failure, so a rejected file leaves no voxels.
  freeMem();
  return 2;
}

bool PlyMesh::readHeader() {
  std::string word;
  if (!in_.readPlyToken(word) || !sameWord(word, "ply")) return false;
  if (!in_.readPlyToken(word) || !sameWord(word, "format")) return false;
  if (!in_.readPlyToken(word)) return false;
  if (sameWord(word, "ascii"))
    format_ = plyAscii;
  else if (sameWord(word, "binary_big_endian"))
    format_ = plyBinaryBigEndian;
  else if (sameWord(word, "binary_little_endian"))
    format_ = plyBinaryLittleEndian;
  else
    return false;
  if (in_.readPlyFloat() != 1.0f) return false;
  // Where no word can be read the previous one stays; a turn of either loop that reads nothing
  // (the end of the file before "end_header", or text that never forms a word) ends the header
  // as malformed instead of repeating for ever.
  in_.readPlyToken(word);
  for (;;) {
    const int64_t start = in_.position();
    // word is always one ahead: each branch below leaves the next keyword in it for this test. The
    // input then stands just behind "end_header", with the line end still unread.
    if (sameWord(word, "end_header")) return true;
    if (sameWord(word, "element")) {
      PlyElement element;
      in_.readPlyToken(word);
      element.name = word;
      element.count = in_.readPlyInt();
      element.firstProperty = static_cast<int>(properties_.size());
      in_.readPlyToken(word);
      while (sameWord(word, "property")) {
        const int64_t at = in_.position();
        // The reference holds only until the next emplace_back, which comes no sooner than the
        // next turn.
        PlyProperty& property = properties_.emplace_back();
        in_.readPlyToken(word);
        if (sameWord(word, "list")) {
          property.isList = true;
          in_.readPlyToken(word);
          property.countType = plyValueType(word);
          in_.readPlyToken(word);
        }
        property.type = plyValueType(word);
        in_.readPlyToken(word);
        property.name = word;
        in_.readPlyToken(word);
        if (in_.position() == at) return false;
      }
      element.endProperty = static_cast<int>(properties_.size());
      elements_.push_back(element);
    } else {
      // Any other keyword, such as "comment" or "obj_info", is passed over with its whole line.
      in_.skipLine();
      in_.readPlyToken(word);
    }
    if (in_.position() == start) return false;
  }
}

bool PlyMesh::fitsInFile(const PlyElement& element) {
  const int64_t itemBytes = plyItemMinimumBytes(properties_.data() + element.firstProperty,
                                                element.endProperty - element.firstProperty, format_);
  // Dividing the bytes left avoids the overflow that count times size could give: three binary
  // floats take 12 bytes, so 1200 bytes left admit 100 items. The input must stand at the
  // element's first item. The INT_MAX bound makes the later casts of count to int lossless.
  return element.count >= 0 && element.count <= INT_MAX && element.count <= in_.left() / itemBytes;
}

bool PlyMesh::readBody(float scale) {
  int vertexElement = -1;
  for (int e = 0; e < static_cast<int>(elements_.size()); ++e) {
    if (vertexElement < 0 && sameWord(elements_[e].name, "vertex")) vertexElement = e;
    if (faceElement_ < 0 && sameWord(elements_[e].name, "face")) faceElement_ = e;
  }
  if (vertexElement < 0 || faceElement_ < 0) return false;
  // An ASCII body may begin with blanks and comments; a binary one begins right after the
  // header's line end, whatever its first bytes are.
  if (format_ == plyAscii)
    in_.skipBlanks();
  else
    in_.skipLine();
  // Elements before the two are read past; faces before the vertices are read past and read again
  // from their start later.
  bool verticesRead = false;
  bool facesFound = false;
  for (int e = 0; e < static_cast<int>(elements_.size()) && !(verticesRead && facesFound); ++e) {
    const PlyElement& element = elements_[e];
    if (!fitsInFile(element)) return false;
    if (e == vertexElement) {
      readVertices(element, scale);
      verticesRead = true;
      continue;
    }
    if (e == faceElement_) {
      facesStart_ = in_.position();
      faceCount_ = static_cast<int>(element.count);
      facesFound = true;
      // 0 means the input stands at the first face. -1 makes readFaces seek first, because the
      // input goes on to the vertices.
      nextFace_ = verticesRead ? 0 : -1;
      if (verticesRead) continue;
    }
    for (int64_t i = 0; i < element.count; ++i) readItem(element);
  }
  debugPrintf("Ply vertices: %i\n", vertexCount_);
  debugPrintf("Ply faces: %i\n", faceCount_);
  // One voxel for each full 10,000,000 faces, one for the remainder, and the preview: 25,000,000
  // faces give 2 + 2 = 4. An exact multiple leaves the last mesh voxel without faces.
  voxelCount_ = faceCount_ / facesPerMeshVoxel + 2;
  voxels_.resize(static_cast<size_t>(voxelCount_));
  for (int i = 0; i < voxelCount_; ++i) voxels_[i].setIndex(i);
  bounds_.init();
  for (int v = 0; v < vertexCount_; ++v)
    bounds_ += KUtils::Vector(positions_[3 * v], positions_[3 * v + 1], positions_[3 * v + 2]);
  // Reserving the full size keeps the arrays from moving while samplePreview appends, so a pointer
  // already lent to the preview voxel stays valid and detach can still recognise it.
  previewPoints_.reserve(9 * size_t(previewFaceLimit));
  previewFaces_.reserve(3 * size_t(previewFaceLimit));
  return true;
}

void PlyMesh::readItem(const PlyElement& element) {
  for (int p = element.firstProperty; p < element.endProperty; ++p) readPlyProperty(in_, format_, properties_[p]);
}

void PlyMesh::readVertices(const PlyElement& element, float scale) {
  vertexCount_ = static_cast<int>(element.count);
  int position[3];
  int color[3];
  const char* axes[3] = {"x", "y", "z"};
  const char* channels[3] = {"red", "green", "blue"};
  const char* diffuse[3] = {"diffuse_red", "diffuse_green", "diffuse_blue"};
  for (int i = 0; i < 3; ++i) {
    position[i] = findProperty(properties_, element, axes[i], plyFloat);
    // A diffuse channel takes precedence over the plain one of the same colour.
    const int diffuseColor = findProperty(properties_, element, diffuse[i], plyUchar);
    color[i] = diffuseColor >= 0 ? diffuseColor : findProperty(properties_, element, channels[i], plyUchar);
  }
  // Red alone decides whether the mesh has colours; a missing green or blue then stays at the 0
  // that assign fills in.
  const bool hasColors = findProperty(properties_, element, "red", plyUchar) >= 0 ||
                         findProperty(properties_, element, "diffuse_red", plyUchar) >= 0;
  positions_.assign(3 * size_t(vertexCount_), 0.0f);
  if (hasColors) colors_.assign(3 * size_t(vertexCount_), 0.0f);
  if (progress_) {
    progress_->setTitle("Reading ply vertices");
    progress_->setTotal(static_cast<unsigned>(vertexCount_));
  }
  for (int v = 0; v < vertexCount_; ++v) {
    // Reads all properties of the vertex, wanted or not, because the next vertex begins only after
    // the last of them.
    readItem(element);
    for (int i = 0; i < 3; ++i) {
      if (position[i] >= 0) positions_[3 * size_t(v) + i] = plyValueAsFloat(properties_[position[i]].value) * scale;
      // Maps 0 to 255 onto 0 to 1, so 51 becomes 0.2.
      if (hasColors && color[i] >= 0)
        colors_[3 * size_t(v) + i] = float(plyValueAsInt(properties_[color[i]].value, plyUchar)) / 255.0f;
    }
    if (progress_) progress_->setProgress(static_cast<unsigned>(v));
  }
}

KUtils::Box PlyMesh::getVoxelBBox(KUtils::Box& box, int) { return box = bounds_; }

int PlyMesh::getVoxelFlags(int index) { return index == voxelCount_ - 1 ? meshVoxelPreview : meshVoxelGeometry; }

MeshVoxel* PlyMesh::getVoxel(int index, int64_t* bytesLoaded) {
  MeshVoxel& voxel = voxels_[index];
  // The mesh's arrays must never be freed with the voxel's own channels.
  detach(voxel);
  // Passes the array's address without copying; an empty array gives null.
  const auto lend = [](VoxelChannel& channel, auto& array) {
    channel.data = array.empty() ? nullptr : array.data();
  };
  if (index == voxelCount_ - 1) {
    VoxelChannel* channels = voxel.setNumChannels(2);
    channels[0].init(12, static_cast<uint32_t>(previewPoints_.size() / 3), voxelChannelVertexPositions,
                     voxelChannelFaceIndices, voxelChannelPerVertex, false);
    lend(channels[0], previewPoints_);
    channels[1].init(12, static_cast<uint32_t>(previewFaces_.size() / 3), voxelChannelFaceIndices,
                     voxelChannelVertexPositions, voxelChannelFaces, false);
    lend(channels[1], previewFaces_);
  } else {
    // Both ends are held to faceCount_: with 12,000,000 faces, index 1 covers 10,000,000 up to
    // 12,000,000. The sums are 64-bit because index 214 would end at 2,150,000,000, beyond the int
    // range.
    const int first = static_cast<int>(std::min<int64_t>(int64_t(index) * facesPerMeshVoxel, faceCount_));
    const int end = static_cast<int>(std::min<int64_t>(int64_t(first) + facesPerMeshVoxel, faceCount_));
    VoxelChannel* channels = voxel.setNumChannels(colors_.empty() ? 2 : 3);
    channels[0].init(12, static_cast<uint32_t>(vertexCount_), voxelChannelVertexPositions, voxelChannelFaceIndices,
                     voxelChannelPerVertex, false);
    lend(channels[0], positions_);
    // Sized for the whole range; readFaces lowers the element count when it leaves faces out.
    channels[1].init(12, static_cast<uint32_t>(end - first), voxelChannelFaceIndices, voxelChannelVertexPositions,
                     voxelChannelFaces, true);
    readFaces(first, end, channels[1]);
    if (!colors_.empty()) {
      channels[2].init(12, static_cast<uint32_t>(vertexCount_), voxelChannelMapVertices, voxelChannelFaceIndices,
                       voxelChannelPerVertex, false);
      lend(channels[2], colors_);
    }
  }
  if (bytesLoaded) *bytesLoaded = static_cast<int64_t>(voxel.getMemUsage());
  return &voxel;
}

void PlyMesh::releaseVoxel(MeshVoxel* voxel, int64_t* bytesFreed) {
  // Measured while the lent arrays are still attached, as they were when getVoxel took its figure.
  if (bytesFreed) *bytesFreed = static_cast<int64_t>(voxel->getMemUsage());
  detach(*voxel);
  voxel->freeMem();
}

void PlyMesh::readFaces(int first, int end, VoxelChannel& faces) {
  // The input only moves forward, so an earlier range starts again at the first face. A later one
  // reads through the gap, and those faces are sampled but not stored.
  if (nextFace_ < 0 || first < nextFace_) {
    in_.seek(facesStart_);
    nextFace_ = 0;
  }
  const PlyElement& element = elements_[faceElement_];
  const int indices = findProperty(properties_, element, "vertex_indices", plyInt, true);
  if (progress_) {
    progress_->setTitle("Reading ply faces");
    progress_->setTotal(static_cast<unsigned>(end - first));
  }
  auto* out = static_cast<int32_t*>(faces.data);
  uint32_t kept = 0;
  for (; nextFace_ < end; ++nextFace_) {
    readItem(element);
    int32_t corners[3] = {};
    // Without a matching list property every face is invalid, yet its bytes are still read to keep
    // the input in step.
    bool valid = indices >= 0 && properties_[indices].listCount >= 3;
    for (int c = 0; valid && c < 3; ++c) {
      corners[c] = plyValueAsInt(properties_[indices].list[c], plyInt);
      valid = corners[c] >= 0 && corners[c] < vertexCount_;
    }
    // kept advances only for stored faces, so they lie without gaps even when invalid ones come
    // between.
    if (valid && nextFace_ >= first && out != nullptr) std::memcpy(out + 3 * size_t(kept++), corners, sizeof corners);
    // Faces read again after a seek are not sampled twice. Invalid faces still count towards the
    // number that samplePreview gets.
    if (nextFace_ >= facesSeen_) {
      facesSeen_ = nextFace_ + 1;
      if (valid) samplePreview(facesSeen_, corners);
    }
    if (progress_ && nextFace_ >= first) progress_->setProgress(static_cast<unsigned>(nextFace_ - first));
  }
  faces.elementCount = kept;
}

void PlyMesh::samplePreview(int64_t number, const int32_t corners[3]) {
  if (previewFaces_.size() >= 3 * size_t(previewFaceLimit)) return;
  // Keeps a face when number * 10000 / faceCount_ steps to a new integer. With 20000 faces, number
  // 1 gives 0 and is skipped, number 2 gives 1 and is kept. With 10000 faces or fewer every number
  // steps, so each valid face is kept. The 64-bit number keeps the product from overflowing.
  if (number * previewFaceLimit / faceCount_ == (number - 1) * previewFaceLimit / faceCount_) return;
  // Every sampled face gets three points of its own, even where faces share corners, so its
  // indices are simply the next three.
  const int32_t point = static_cast<int32_t>(previewPoints_.size() / 3);
  for (int c = 0; c < 3; ++c) {
    const float* p = positions_.data() + 3 * size_t(corners[c]);
    previewPoints_.insert(previewPoints_.end(), p, p + 3);
    previewFaces_.push_back(point + c);
  }
}

void PlyMesh::detach(MeshVoxel& voxel) {
  // Lent channels are recognised by address alone, so this must run before any of these arrays is
  // reallocated.
  const void* own[] = {positions_.data(), colors_.data(), previewPoints_.data(), previewFaces_.data()};
  for (int c = 0; c < voxel.getNumChannels(); ++c) {
    VoxelChannel& channel = voxel.getChannel(c);
    if (channel.data != nullptr && std::find(std::begin(own), std::end(own), channel.data) != std::end(own))
      channel.data = nullptr;
  }
}

void PlyMesh::freeMem() {
  // Must come before the voxels and the arrays are cleared, while the addresses still match.
  for (MeshVoxel& voxel : voxels_) detach(voxel);
  voxels_.clear();
  voxelCount_ = 0;
  elements_.clear();
  properties_.clear();
  positions_.clear();
  colors_.clear();
  previewPoints_.clear();
  previewFaces_.clear();
  bounds_.init();
  vertexCount_ = 0;
  faceCount_ = 0;
  facesStart_ = 0;
  faceElement_ = -1;
  nextFace_ = 0;
  facesSeen_ = 0;
  format_ = plyAscii;
  in_.close();
}
