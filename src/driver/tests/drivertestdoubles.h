// What the driver's tests hand the driver: a progress callback that records, a driver in a
// sequence and frame filled by hand, and small stand-ins for the scene parts that reach a ray
// context (instances, shade data, surface data, maps, render channels).
#pragma once

#include "driver/framedata.h"
#include "driver/kelo.h"
#include "driver/raycontext.h"
#include "driver/renderlight.h"
#include "driver/sequencedata.h"
#include "geometry/defaultshadedata.h"
#include "geometry/krenderinstance.h"
#include "geometry/tests/bareinstance.h"
#include "geometry/surfacedatainterface.h"
#include "host/inode.h"
#include "host/mtl.h"
#include "host/objlightdesc.h"
#include "sobrane/testing/nullprogress.h"
#include "sobrane/testing/stubchannel.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

namespace drivertest {

// Records every line with its level and the indent it was written at, the exception reports,
// and the order of title and progress calls. reportException passes the first report on (it
// rethrows), like the log object.
class TestProgress : public NullProgress {
public:
  struct Line {
    int level;
    int indent;
    std::string text;
  };

  std::vector<Line> lines;
  std::vector<std::string> reports;
  std::vector<std::string> calls;  // "total <n>", "progress <n>", "title <text>", "abort"
  int abortFlag = 0;
  int indentLevel = 0;

  int init() override { return 1; }
  int done() override { return 1; }
  void setTotal(unsigned total) override { calls.push_back("total " + std::to_string(total)); }
  void setProgress(unsigned position) override { calls.push_back("progress " + std::to_string(position)); }
  void setTitle(const char* title) override { calls.push_back(std::string("title ") + title); }
  int checkAbort() override {
    calls.push_back("abort");
    return abortFlag;
  }
  int getAbort() override { return abortFlag; }
  void setAbort(int abort) override { abortFlag = abort; }
  void logMessage(int flags, int level, const char* format, ...) override __attribute__((format(printf, 4, 5)));
  void increaseIndent() override { indentLevel++; }
  void decreaseIndent() override { indentLevel--; }
  void reportException(int flags, const char* what) override;

  // The texts of the lines, in order.
  std::vector<std::string> texts() const;
};

// A node's render instance (its node is the base's) with one light and an evaluated object.
class TestInstance : public BareInstance {
public:
  LightDesc* light = nullptr;
  Object* object = nullptr;

  int NumLights() override { return light ? 1 : 0; }
  LightDesc* Light(int n) override { return n == 0 ? light : nullptr; }
  Object* GetEvalObject() override { return object; }
};

// Fixed texture coordinates, counting the UVW questions.
class TestShadeData : public KUtils::DefaultShadeData {
public:
  KUtils::Vector uvw{0.25f, 0.5f, 0.0f};
  KUtils::Vector derivs[2] = {{0.1f, 0.0f, 0.0f}, {0.0f, -0.2f, 0.0f}};
  KUtils::Vector bases[3] = {{2.0f, 0.0f, 0.0f}, {0.0f, 3.0f, 0.0f}, {0.0f, 0.0f, 0.0f}};
  KUtils::Vector normal{0.0f, 0.0f, -1.0f};
  int uvwCalls = 0;
  int lastChannel = -1;

  KUtils::Vector getUVWcoords(const KUtils::KeloContext&, int channel) override {
    uvwCalls++;
    lastChannel = channel;
    return uvw;
  }
  void getUVWderivs(const KUtils::KeloContext&, int, KUtils::Vector* out) override {
    out[0] = derivs[0];
    out[1] = derivs[1];
  }
  void getUVWbases(const KUtils::KeloContext&, int, KUtils::Vector* out) override {
    for (int i = 0; i < 3; i++) out[i] = bases[i];
  }
  KUtils::Vector getUVWnormal(const KUtils::KeloContext&, int) override { return normal; }
  int getFaceUVWs(KUtils::Vector*, int, const KUtils::KeloContext&) override { return 0; }
};

// A surface whose object space is world space moved by -offset: object = world - offset.
class TestSurfaceData : public KUtils::SurfaceDataInterface {
public:
  explicit TestSurfaceData(InterfaceHolder* owner) : owner(owner) {}
  KUtils::Vector offset{10.0f, 0.0f, 0.0f};

  InterfaceHolder* getOwner() override { return owner; }
  KUtils::Vector getObjectPoint(const KUtils::KeloContext& context) override { return context.hit.point - offset; }
  KUtils::Vector worldToObjectVector(const KUtils::KeloContext&, const KUtils::Vector& v) override { return v; }
  KUtils::Vector worldToObjectPoint(const KUtils::KeloContext&, const KUtils::Vector& p) override { return p - offset; }
  KUtils::Vector objectToWorldVector(const KUtils::KeloContext&, const KUtils::Vector& v) override { return v; }
  KUtils::Vector objectToWorldPoint(const KUtils::KeloContext&, const KUtils::Vector& p) override { return p + offset; }
  KUtils::Vector getVelocity(const KUtils::KeloContext&) override { return velocity; }
  KUtils::Vector getWorldPoint(const KUtils::KeloContext& context) override { return context.hit.point; }
  KUtils::Vector velocity{0.0f, 0.0f, 0.0f};

private:
  InterfaceHolder* owner;
};

// The surface-data holder of a hit: answers its surface-data interface.
class TestSurfaceHolder : public InterfaceHolder {
public:
  TestSurfaceData data{this};
  OwnedInterface* findInterface(uint64_t id) override {
    return id == KUtils::SurfaceDataInterface::id ? &data : InterfaceHolder::findInterface(id);
  }
};

// One colour everywhere; records what the shade context told it on the last evaluation.
class ConstantMap : public Texmap {
public:
  explicit ConstantMap(const AColor& colour) : colour(colour) {}
  AColor colour;
  ShadeContext* seen = nullptr;
  Class_ID seenClass;
  Point3 seenV, seenP, seenPObj, seenUVW;
  int evaluations = 0;

  AColor EvalColor(ShadeContext& sc) override;
};

// The camera of the fixtures: world to camera turns +x into +y and +y into -x about z, then
// moves by (1, 2, 3).
KUtils::Transform worldToCameraTransform();
Point3 cameraPoint(const Point3& world);
Point3 cameraVector(const Point3& world);

// A driver of its own in a one-thread sequence and a 64 x 48 frame, with a context of its
// thread. Tests fill the hit and settings they need before asking.
class DriverFixture : public ::testing::Test {
protected:
  void SetUp() override;
  void TearDown() override;
  // Ends and begins the sequence again, so changed sequence settings take effect.
  void restart();

  std::unique_ptr<Kelo> driver = std::make_unique<Kelo>();
  TestProgress progress;
  KUtils::SequenceData data;
  KUtils::FrameData frame;
  RayContext* context = nullptr;

  GenThreadData& threadData() const;
};

// Light nodes that a test wraps in render lights, each updated for frame 0; those it appends to
// the driver's list are taken off it again before the wrappers are freed.
class RenderLightsFixture : public DriverFixture {
protected:
  void SetUp() override;
  void TearDown() override;
  // A node at position holding light (which it owns) with the user properties given, wrapped.
  KRenderLightObj& wrapLight(Object* light, const std::string& props, const Point3& position = Point3(0.0f, 0.0f, 0.0f));

  int ownLights = 0;  // the driver's own lights, ahead of those a test appends
  std::vector<std::unique_ptr<INode>> nodes;
  std::vector<std::unique_ptr<KRenderLightObj>> lights;
};

}  // namespace drivertest
