// The mesh blocks of text scene files: one mesh's geometry as runs of hexadecimal digits, each
// 32-bit value as its four little-endian bytes in upper-case hex, values unseparated. Scripts
// write everything around the blocks; the readers of the files depend on the text byte for byte.
#pragma once

#include <cstdint>
#include <iosfwd>

class Mesh;

// The value's bytes in memory order, two upper-case digits each: 1 is "01000000", 1.0f
// "0000803F".
void writeHexValue(std::ostream& out, uint32_t value);
void writeHexValue(std::ostream& out, float value);

// Writes the blocks vertices; with full faces; faceNormals (full) and normals when the host's
// render normals are available after checkNormals; with full map_channels (every supported channel
// of 0 .. 99) and face_mtlIDs (when a face has a material id other than 0). The normal list holds
// per vertex one slot per smoothing group among its faces, then one per adjacent face without a
// group, which holds that face's normal.
void writeSceneMesh(std::ostream& out, Mesh& mesh, bool full);
