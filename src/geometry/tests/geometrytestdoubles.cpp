/*
 * Stands in for the driver, the log and scene objects, and builds small meshes with known
 * numbering. TestCore and TestDriver fill in a sequence record, then begin the sequence and a
 * frame on construction, and end them in reverse order on destruction. The scripted objects hand
 * out shifted meshes or throw, and the mesh builders go through makeMesh.
 */
#include "geometrytestdoubles.h"

#include <cstdarg>
#include <cstdio>
#include <new>

namespace geometrytest {

// Text beyond 511 characters is cut off by the buffer, and the first argument, the flags, is not
// kept.
void RecordingLog::logMessage(int, int level, const char* format, ...) {
  char text[512];
  va_list args;
  va_start(args, format);
  vsnprintf(text, sizeof(text), format, args);
  va_end(args);
  lines.push_back(Line{level, text});
}

void RecordingLog::reportException(int flags, const char* what) {
  exceptions.push_back(std::to_string(flags) + ": " + what);
}

TestCore::TestCore() {
  sequence.progress = &log;
  sequence.rayServer = &rayServer;
  beginSequence(sequence);
  beginFrame(frame);
}

TestCore::~TestCore() {
  endFrame();
  endSequence();
}

TestDriver::TestDriver(const std::vector<int>& channelIds) : driver(std::make_unique<Kelo>()) {
  sequence.progress = &log;
  sequence.rayServer = &rayServer;
  sequence.numThreads = 1;
  for (int id : channelIds) {
    channels.push_back(std::make_unique<StubChannel>(id));
    // The sequence gets a raw pointer while channels keeps ownership. The pointer survives growth
    // of the vector, as the channel itself does not move.
    sequence.renderChannels.channels.append(channels.back().get());
  }
  driver->beginSequence(sequence);
  driver->beginFrame(frame);
}

// driver is declared first and so destroyed last, after the records and channels it was given;
// frame and sequence must therefore end here, while those still exist.
TestDriver::~TestDriver() {
  driver->endFrame();
  driver->endSequence();
}

KUtils::KeloCore* TestDriver::core() { return driver.get(); }

std::vector<const StaticTriangle*> TestCore::triangles() const {
  std::vector<const StaticTriangle*> added;
  // Blocks may be partly filled, so the inner loop stops at used.
  for (const _SequenceBlock<StaticTriangle>* block = rayServer.staticTree().faces.first; block; block = block->next)
    for (int i = 0; i < block->used; i++) added.push_back(&block->elements[i]);
  return added;
}

Mesh* MovingObject::GetRenderMesh(TimeValue t, INode*, View& view, BOOL& needDelete) {
  times.push_back(t);
  views.push_back(ViewSeen{view.screenW, view.screenH, view.worldToView, view.affineTM, view.projType, view.fov,
                           view.pixelSize, view.flags, view.ViewToScreen(Point3(3.0f, 4.0f, 5.0f))});
  Mesh* mesh = new Mesh(base);
  // At t = 4 the vertices move by 0.5 along x.
  for (int i = 0; i < mesh->numVerts; i++) mesh->verts[i].x += static_cast<float>(t) / 8.0f;
  if (t >= dropTime) {
    int last = mesh->numVerts - 1;
    // Dropping the last vertex leaves the other indices valid. For the tetrahedron vertex 3 goes,
    // and of the four faces just 0 2 1 remains. The faces are copied out before the face array is
    // resized.
    std::vector<Face> kept;
    for (int f = 0; f < mesh->numFaces; f++)
      if (mesh->faces[f].v[0] != static_cast<DWORD>(last) && mesh->faces[f].v[1] != static_cast<DWORD>(last) &&
          mesh->faces[f].v[2] != static_cast<DWORD>(last))
        kept.push_back(mesh->faces[f]);
    mesh->setNumVerts(last, TRUE);
    mesh->setNumFaces(static_cast<int>(kept.size()));
    for (size_t f = 0; f < kept.size(); f++) mesh->faces[f] = kept[f];
  }
  needDelete = TRUE;
  return mesh;
}

Mesh* FailingObject::GetRenderMesh(TimeValue, INode*, View&, BOOL&) {
  if (badAlloc) throw std::bad_alloc();
  // An int is not a std::exception, so this reaches handlers that the bad_alloc does not.
  throw 7;
}

Mesh makeMesh(const std::vector<float>& points, const std::vector<int>& faces) {
  Mesh mesh;
  mesh.setNumVerts(static_cast<int>(points.size() / 3));
  for (int i = 0; i < mesh.numVerts; i++) mesh.setVert(i, Point3(points[3 * i], points[3 * i + 1], points[3 * i + 2]));
  mesh.setNumFaces(static_cast<int>(faces.size() / 3));
  for (int f = 0; f < mesh.numFaces; f++) {
    mesh.faces[f].setVerts(faces[3 * f], faces[3 * f + 1], faces[3 * f + 2]);
    mesh.faces[f].setSmGroup(1);
  }
  return mesh;
}

Mesh makeTriangle() { return makeMesh({0, 0, 0, 1, 0, 0, 0, 1, 0}, {0, 1, 2}); }

Mesh makeTetrahedron() {
  // The first face runs 0 2 1 so that its normal, (0, 1, 0) x (1, 0, 0) = (0, 0, -1), points away
  // from vertex 3.
  return makeMesh({0, 0, 0, 1, 0, 0, 0, 1, 0, 0, 0, 1}, {0, 2, 1, 0, 1, 3, 0, 3, 2, 1, 2, 3});
}

Mesh makeGrid(int n, float uScale, float vScale) {
  std::vector<float> points;
  for (int y = 0; y <= n; y++)
    for (int x = 0; x <= n; x++) points.insert(points.end(), {float(x), float(y), 0.0f});
  std::vector<int> faces;
  for (int y = 0; y < n; y++) {
    for (int x = 0; x < n; x++) {
      // Rows hold n + 1 points. For n = 2 the square at (1, 1) has a = 4 and yields faces 4 5 8
      // and 4 8 7.
      int a = y * (n + 1) + x;
      faces.insert(faces.end(), {a, a + 1, a + n + 2, a, a + n + 2, a + n + 1});
    }
  }
  Mesh mesh = makeMesh(points, faces);
  // One map vertex per mesh vertex, in the same order, lets the map faces below reuse the mesh
  // faces' indices.
  mesh.setNumMapVerts(1, mesh.numVerts);
  UVVert* uv = mesh.mapVerts(1);
  for (int i = 0; i < mesh.numVerts; i++) uv[i] = UVVert(mesh.verts[i].x * uScale, mesh.verts[i].y * vScale, 0.0f);
  TVFace* mapFaces = mesh.mapFaces(1);
  for (int f = 0; f < mesh.numFaces; f++)
    mapFaces[f].setTVerts(static_cast<int>(mesh.faces[f].v[0]), static_cast<int>(mesh.faces[f].v[1]),
                          static_cast<int>(mesh.faces[f].v[2]));
  return mesh;
}

}  // namespace geometrytest
