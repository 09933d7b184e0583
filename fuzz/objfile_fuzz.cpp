// The OBJ reader on arbitrary text: it returns a mesh whose indices fit its arrays, or refuses
// the text with InputError; anything else is a finding.
#include "host/kelo/objfile.h"
#include "host/kelo/programerror.h"

#include <cstdint>
#include <cstdlib>
#include <string>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
  MeshData mesh;
  try {
    mesh = parseObj(std::string(reinterpret_cast<const char *>(data), size), "fuzz.obj");
  } catch (const InputError &) {
    return 0;
  }
  const auto inside = [](const MeshData::Triangle &face, size_t count) {
    for (int i : face)
      if (i < 0 || static_cast<size_t>(i) >= count)
        return false;
    return true;
  };
  for (size_t f = 0; f < mesh.faces.size(); ++f) {
    if (!inside(mesh.faces[f], mesh.vertices.size()) ||
        (!mesh.uvFaces.empty() && !inside(mesh.uvFaces[f], mesh.uvs.size())) ||
        (!mesh.normalFaces.empty() && !inside(mesh.normalFaces[f], mesh.normals.size())))
      std::abort();
  }
  return 0;
}
