// What the render geometry's tests hand it in place of the driver and the scene: a core with a
// sequence and a frame, a log that records, render channels by identifier, scripted geometric
// objects, and small meshes.
#pragma once

#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "driver/framedata.h"
#include "driver/kelo.h"
#include "driver/sequencedata.h"
#include "host/mesh.h"
#include "host/object.h"
#include "raycast/rayserver.h"
#include "sobrane/keloframedata.h"
#include "sobrane/kelorenderer.h"
#include "sobrane/testing/nullprogress.h"
#include "sobrane/testing/stubchannel.h"

namespace geometrytest {

// Records log lines and exception reports.
class RecordingLog : public NullProgress {
public:
  int init() override { return 1; }
  int done() override { return 1; }
  int pumpMessages() override { return 1; }
  int syncHostProgress() override { return 1; }
  void logMessage(int flags, int level, const char* format, ...) override __attribute__((format(printf, 4, 5)));
  void reportException(int flags, const char* what) override;
  int startTimer() override { return 1; }

  struct Line {
    int level;
    std::string text;
  };
  std::vector<Line> lines;
  std::vector<std::string> exceptions;  // "flags: text"
};

// A core renderer running one sequence and one frame over the renderer's sequence record, with
// the renderer's own ray server and a recording log.
class TestCore : public KUtils::KeloRenderer {
public:
  KUtils::SequenceData sequence;
  KUtils::KeloFrameData frame;
  RayServer rayServer;
  RecordingLog log;

  // Begins the sequence and the frame.
  TestCore();
  ~TestCore() override;

  KUtils::KeloThreadData* getThreadData(int) override { return nullptr; }
  void shadeAtmosphere(KUtils::KeloContext&) override {}
  void shadeBackground(KUtils::KeloContext&) override {}
  double getTimeInFrames(double ticks) override { return ticks / 160.0; }

  // The static triangles the ray server holds, in the order added.
  std::vector<const StaticTriangle*> triangles() const;
};

// The render driver running one sequence, whose render channels have the given identifiers, and
// one frame: the core that the meshes ask which channels the frame renders.
class TestDriver {
public:
  explicit TestDriver(const std::vector<int>& channelIds);
  ~TestDriver();
  TestDriver(const TestDriver&) = delete;
  TestDriver& operator=(const TestDriver&) = delete;

  KUtils::KeloCore* core();

private:
  std::unique_ptr<Kelo> driver;
  KUtils::SequenceData sequence;
  KUtils::FrameData frame;
  RayServer rayServer;
  RecordingLog log;
  std::vector<std::unique_ptr<StubChannel>> channels;
};

// What one GetRenderMesh call saw of its view.
struct ViewSeen {
  float screenW, screenH;
  Matrix3 worldToView, affineTM;
  int projType;
  float fov, pixelSize;
  DWORD flags;
  Point2 projected;  // ViewToScreen of (3, 4, 5)
};

// A geometric object whose render mesh at t is its base mesh moved by t / 8 along x, handed out
// as a new mesh for the caller to delete. From dropTime on, the mesh lacks its last vertex (and
// the faces that use it). Records every time asked for and what the view looked like.
class MovingObject : public GeomObject {
public:
  Mesh base;
  int dropTime = 1 << 30;
  std::vector<int> times;
  std::vector<ViewSeen> views;

  explicit MovingObject(const Mesh& base) : base(base) {}
  Mesh* GetRenderMesh(TimeValue t, INode* node, View& view, BOOL& needDelete) override;
};

// A geometric object whose GetRenderMesh throws std::bad_alloc or an int.
class FailingObject : public GeomObject {
public:
  bool badAlloc;

  explicit FailingObject(bool badAlloc) : badAlloc(badAlloc) {}
  Mesh* GetRenderMesh(TimeValue, INode*, View&, BOOL&) override;
};

// An object that is neither geometry nor shape.
class CameraLikeObject : public Object {
public:
  SClass_ID SuperClassID() override { return CAMERA_CLASS_ID; }
};

// A mesh of the points (x, y, z triples) and faces (vertex triples), smoothing group 1, all
// edges visible.
Mesh makeMesh(const std::vector<float>& points, const std::vector<int>& faces);
// The unit right triangle (0,0,0) (1,0,0) (0,1,0).
Mesh makeTriangle();
// A closed tetrahedron on (0,0,0), (1,0,0), (0,1,0), (0,0,1), its faces facing outwards.
Mesh makeTetrahedron();
// A flat grid of n x n squares over [0, n] x [0, n] at z = 0, two faces per square split along
// the diagonal from its (x, y) corner; channel 1 maps u = x * uScale and v = y * vScale.
Mesh makeGrid(int n, float uScale, float vScale);

}  // namespace geometrytest
