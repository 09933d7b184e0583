/*
 * Writes a mesh as quoted runs of hex digits inside the list syntax of a text scene file.
 * writeSceneMesh fixes the order of the blocks and lets full decide whether indices, map channels
 * and material ids are included. Normals take an extra step: buildNormalList flattens the host's
 * per-vertex render normals into one list with three indices per face, and both normal blocks are
 * written from that one result so that they agree. Numbers inside the quotes go through
 * writeHexValue.
 */
#include "proxy/scenemeshwriter.h"

#include "host/mesh.h"

#include <bit>
#include <cstring>
#include <ostream>
#include <vector>

namespace {

constexpr int maxMapChannels = 100;

void writeVector(std::ostream& out, const Point3& p) {
  writeHexValue(out, p.x);
  writeHexValue(out, p.y);
  writeHexValue(out, p.z);
}

// Opening text, a double quote, what body writes, a double quote, closing text.
template <class Body>
void block(std::ostream& out, const char* opening, Body body, const char* closing) {
  out << opening << '"';
  body();
  out << '"' << closing;
}

// Per vertex while the normal list is built.
struct VertexSlots {
  // Union of the smoothing group bits of the faces around the vertex; each set bit owns one slot.
  uint32_t groups = 0;
  // Changes meaning as the list is built: first the corners of ungrouped faces, then all slots of
  // the vertex, and in the last pass a cursor that counts down.
  int count = 0;
  // Index in the normal list of the vertex's first slot.
  int first = 0;
};

// The normal list and three indices into it per face.
struct NormalList {
  std::vector<Point3> normals;
  std::vector<int> faceIndices;
};

// Counts the slots of each vertex, lays them end to end, fills the grouped ones from render
// normals, then indexes every face corner and fills the ungrouped slots on the way. A vertex whose
// faces have group masks 1, 4 and 0 gets three slots.
NormalList buildNormalList(Mesh& mesh) {
  const int numVerts = mesh.getNumVerts(), numFaces = mesh.getNumFaces();
  std::vector<VertexSlots> slots(static_cast<size_t>(numVerts));
  for (int f = 0; f < numFaces; f++)
    for (DWORD v : mesh.faces[f].v) {
      if (mesh.faces[f].smGroup != 0)
        slots[v].groups |= mesh.faces[f].smGroup;
      else
        slots[v].count++;
    }
  int total = 0;
  for (VertexSlots& s : slots) {
    s.count += std::popcount(s.groups);
    s.first = total;
    total += s.count;
  }
  NormalList list;
  list.normals.resize(size_t(total));
  for (int v = 0; v < numVerts; v++) {
    const RVertex& rv = mesh.rVerts[v];
    const VertexSlots& s = slots[size_t(v)];
    if (rv.NumNormals() == 1) {
      // This also fills the slots of ungrouped faces, which the last pass overwrites with face
      // normals.
      for (int k = 0; k < s.count; k++) list.normals[size_t(s.first + k)] = rv.rn.getNormal();
      continue;
    }
    int slot = s.first;
    // Slots follow the group bits from lowest to highest, the order on which the index computation
    // below relies.
    for (uint32_t bits = s.groups; bits != 0; bits &= bits - 1, slot++) {
      // Isolates the lowest set bit: 12 gives 4, and the loop step then leaves 8.
      const uint32_t bit = bits & (~bits + 1);
      for (int i = 0; i < rv.NumNormals(); i++)
        if (rv.GetNormal(i).getSmGroup() & bit) {
          list.normals[size_t(slot)] = rv.GetNormal(i).getNormal();
          break;
        }
    }
  }
  list.faceIndices.resize(3 * size_t(numFaces));
  for (int f = 0; f < numFaces; f++) {
    const DWORD group = mesh.faces[f].smGroup;
    for (int k = 0; k < 3; k++) {
      VertexSlots& s = slots[mesh.faces[f].v[k]];
      int index;
      if (group == 0) {
        // Ungrouped corners take slots from the end downwards. With first = 10, two group bits and
        // two ungrouped corners, count starts at 4 and the corners get 13 and 12, leaving 10 and
        // 11 to the groups. The first pass counted each such corner once, so the cursor cannot run
        // into them.
        index = s.first + --s.count;
        list.normals[size_t(index)] = mesh.getFaceNormal(f);
      } else {
        const uint32_t common = group & s.groups;
        const uint32_t lowest = common & (~common + 1);
        // The slot is the rank of the face's lowest group among the vertex's groups. With vertex
        // bits 10110 and face bits 10100 the lowest common bit is 100, one vertex bit lies below
        // it, and the index is first + 1.
        index = s.first + std::popcount(s.groups & (lowest - 1));
      }
      list.faceIndices[3 * size_t(f) + k] = index;
    }
  }
  return list;
}

void writeMapChannels(std::ostream& out, Mesh& mesh) {
  out << "  map_channels=List(\n  ";
  bool first = true;
  for (int n = 0; n < maxMapChannels; n++) {
    if (!mesh.mapSupport(n)) continue;
    // The comma goes before each entry but the first, so skipped channels leave no stray
    // separator.
    if (!first) out << ",\n";
    first = false;
    out << "    List(" << n << ",\n";
    block(
        out, "      ListVectorHex(",
        [&] {
          for (int i = 0; i < mesh.getNumMapVerts(n); i++) writeVector(out, mesh.mapVerts(n)[i]);
        },
        "),\n");
    block(
        out, "      ListIntHex(",
        [&] {
          const TVFace* faces = mesh.mapFaces(n);
          for (int f = 0; f < mesh.getNumFaces(); f++)
            for (DWORD t : faces[f].t) writeHexValue(out, uint32_t(t));
        },
        ")\n    )\n");
  }
  out << "  );\n";
}

}  // namespace

void writeHexValue(std::ostream& out, uint32_t value) {
  static constexpr char digits[] = "0123456789ABCDEF";
  // The ninth character stays zero and ends the string.
  char text[9] = {};
  for (int b = 0; b < 4; b++) {
    // Shifting takes the low byte first whatever the machine's byte order: 0x12345678 is written
    // as 78563412.
    const unsigned byte = (value >> (8 * b)) & 0xFF;
    text[2 * b] = digits[byte >> 4];
    text[2 * b + 1] = digits[byte & 0xF];
  }
  out << text;
}

void writeHexValue(std::ostream& out, float value) {
  uint32_t bits;
  // Copies the bit pattern, so the value is written exactly, without decimal rounding.
  std::memcpy(&bits, &value, sizeof bits);
  writeHexValue(out, bits);
}

void writeSceneMesh(std::ostream& out, Mesh& mesh, bool full) {
  const int numFaces = mesh.getNumFaces();
  block(
      out, "  vertices=ListVectorHex(\n    ",
      [&] {
        for (int v = 0; v < mesh.getNumVerts(); v++) writeVector(out, mesh.getVert(v));
      },
      "\n  );\n");
  if (full)
    block(
        out, "  faces=ListIntHex(\n    ",
        [&] {
          for (int f = 0; f < numFaces; f++)
            for (DWORD v : mesh.faces[f].v) writeHexValue(out, uint32_t(v));
        },
        "\n  );\n");
  // Has to run before rVerts and normalsBuilt are read, since it is what brings the render normals
  // up to date.
  mesh.checkNormals(TRUE);
  if (mesh.rVerts != nullptr && mesh.normalsBuilt) {
    const NormalList list = buildNormalList(mesh);
    if (full)
      block(
          out, "  faceNormals=ListIntHex(\n    ",
          [&] {
            for (int index : list.faceIndices) writeHexValue(out, uint32_t(index));
          },
          "\n  );\n");
    block(
        out, "  normals=ListVectorHex(\n    ",
        [&] {
          for (const Point3& n : list.normals) writeVector(out, n);
        },
        "\n  );\n");
  }
  if (!full) return;
  writeMapChannels(out, mesh);
  bool anyMaterial = false;
  for (int f = 0; f < numFaces && !anyMaterial; f++) anyMaterial = mesh.faces[f].getMatID() != 0;
  if (anyMaterial)
    block(
        out, "  face_mtlIDs=ListIntHex(\n    ",
        [&] {
          for (int f = 0; f < numFaces; f++) writeHexValue(out, uint32_t(mesh.faces[f].getMatID()));
        },
        "\n  );\n");
}
