#include "host/kelo/objfile.h"

#include "host/kelo/programerror.h"

#include <tiny_obj_loader.h>

#include <cmath>

namespace {

[[noreturn]] void fail(const std::string &origin, const std::string &message) {
  throw InputError(origin + ": " + message);
}

// Checks that every value of a flat coordinate array is finite and that it holds whole tuples.
void checkCoordinates(const std::vector<tinyobj::real_t> &values, size_t tuple, const char *what,
                      const std::string &origin) {
  if (values.size() % tuple != 0)
    fail(origin, std::string("incomplete ") + what);
  for (size_t i = 0; i < values.size(); ++i)
    if (!std::isfinite(values[i]))
      fail(origin, std::string(what) + " " + std::to_string(i / tuple + 1) + " is not a finite number");
}

} // namespace

MeshData parseObj(const std::string &text, const std::string &origin) {
  tinyobj::ObjReaderConfig config;
  // Polygons are fanned here, where their corners have been checked.
  config.triangulate = false;
  config.vertex_color = false;
  tinyobj::ObjReader reader;
  // From text with no material text: "mtllib" lines open no file.
  if (!reader.ParseFromString(text, "", config)) {
    std::string message = reader.Error();
    while (!message.empty() && (message.back() == '\n' || message.back() == '.'))
      message.pop_back();
    fail(origin, message.empty() ? "not an OBJ file" : message);
  }
  const tinyobj::attrib_t &attrib = reader.GetAttrib();
  checkCoordinates(attrib.vertices, 3, "vertex", origin);
  checkCoordinates(attrib.texcoords, 2, "texture coordinate", origin);
  checkCoordinates(attrib.normals, 3, "normal", origin);
  const size_t numVerts = attrib.vertices.size() / 3;
  const size_t numUVs = attrib.texcoords.size() / 2;
  const size_t numNormals = attrib.normals.size() / 3;

  MeshData data;
  bool allUVs = true, allNormals = true;
  std::vector<tinyobj::index_t> corners;
  for (const tinyobj::shape_t &shape : reader.GetShapes()) {
    const tinyobj::mesh_t &mesh = shape.mesh;
    size_t first = 0;
    for (size_t f = 0; f < mesh.num_face_vertices.size(); ++f) {
      const size_t count = mesh.num_face_vertices[f];
      if (first + count > mesh.indices.size())
        fail(origin, "a face has more corners than the file holds");
      for (size_t c = first; c < first + count; ++c) {
        const tinyobj::index_t &i = mesh.indices[c];
        if (i.vertex_index < 0 || static_cast<size_t>(i.vertex_index) >= numVerts)
          fail(origin, "a face names vertex " + std::to_string(i.vertex_index + 1) + " of " + std::to_string(numVerts));
        if (i.texcoord_index >= 0 && static_cast<size_t>(i.texcoord_index) >= numUVs)
          fail(origin, "a face names texture coordinate " + std::to_string(i.texcoord_index + 1) + " of " +
                           std::to_string(numUVs));
        if (i.normal_index >= 0 && static_cast<size_t>(i.normal_index) >= numNormals)
          fail(origin,
               "a face names normal " + std::to_string(i.normal_index + 1) + " of " + std::to_string(numNormals));
        allUVs = allUVs && i.texcoord_index >= 0;
        allNormals = allNormals && i.normal_index >= 0;
      }
      // "s" numbers groups; a host face keeps its groups as bits.
      const unsigned group = f < mesh.smoothing_group_ids.size() ? mesh.smoothing_group_ids[f] : 0;
      const DWORD bits = group == 0 ? 0 : DWORD(1) << ((group - 1) % 32);
      for (size_t k = 1; count >= 3 && k + 1 < count; ++k) {
        corners.push_back(mesh.indices[first]);
        corners.push_back(mesh.indices[first + k]);
        corners.push_back(mesh.indices[first + k + 1]);
        data.smoothing.push_back(bits);
      }
      first += count;
    }
  }
  if (corners.empty())
    fail(origin, "the file has no faces");
  if (corners.size() / 3 > 50000000)
    fail(origin, "more than 50000000 triangles");

  for (size_t v = 0; v < numVerts; ++v)
    data.vertices.emplace_back(attrib.vertices[3 * v], attrib.vertices[3 * v + 1], attrib.vertices[3 * v + 2]);
  if (allUVs)
    for (size_t t = 0; t < numUVs; ++t)
      data.uvs.emplace_back(attrib.texcoords[2 * t], attrib.texcoords[2 * t + 1], 0.0f);
  if (allNormals)
    for (size_t n = 0; n < numNormals; ++n)
      data.normals.emplace_back(attrib.normals[3 * n], attrib.normals[3 * n + 1], attrib.normals[3 * n + 2]);
  for (size_t c = 0; c < corners.size(); c += 3) {
    data.faces.push_back({corners[c].vertex_index, corners[c + 1].vertex_index, corners[c + 2].vertex_index});
    if (!data.uvs.empty())
      data.uvFaces.push_back(
          {corners[c].texcoord_index, corners[c + 1].texcoord_index, corners[c + 2].texcoord_index});
    if (!data.normals.empty())
      data.normalFaces.push_back({corners[c].normal_index, corners[c + 1].normal_index, corners[c + 2].normal_index});
  }
  return data;
}
