// The proxy render object and its instance over a core with the renderer's ray server: the file
// that the object's fileName names is opened per frame (under its own name or through the host's
// map paths), the node's voxels reach the ray server, hits come back with the instance's shading,
// and a file that opens under neither name is warned about and renders nothing.
#include "proxy/proxyrenderobject.h"

#include "proxy/keloproxy.h"

#include "geometrytestdoubles.h"
#include "host/bitmap.h"
#include "host/classdesc.h"
#include "host/inode.h"
#include "host/paramblock.h"
#include "host/paramtable.h"
#include "proxy/meshvoxelstore.h"
#include "proxysquares.h"
#include "proxytestvoxels.h"
#include "raycast/tests/testrays.h"
#include "sobrane/defaultdynamicgeometrymanager.h"
#include "sobrane/intersectiondata.h"
#include "sobrane/kelocontext.h"
#include "testing/tempfolder.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <memory>
#include <string>

using KUtils::RaycastRecord;
using KUtils::Vector;

namespace {

// An object of the proxy's class that holds its file name where the proxy does: parameter 0 of
// its block.
class FileNameClass : public ClassDesc2 {
 public:
  int IsPublic() override { return 0; }
  // The descriptor makes no objects: tests construct ProxyLikeObject themselves, so this only has
  // to satisfy the interface.
  void* Create(BOOL) override { return nullptr; }
  const char* ClassName() override { return "proxy test object"; }
  SClass_ID SuperClassID() override { return GEOMOBJECT_CLASS_ID; }
  // Same id as ProxyLikeObject::ClassID, so the descriptor and the object both pass for the
  // proxy's class.
  Class_ID ClassID() override { return keloProxyClassId; }
  const char* Category() override { return ""; }
};
// Defined ahead of fileNameBlock, which takes its address; globals in one file are initialised in
// the order they are written.
FileNameClass fileNameClass;
// One block, id 0, with one parameter, id 0. The ProxyLikeObject constructor writes the name to
// that same parameter at time 0.
ParamBlockDesc2 fileNameBlock(0, "params", 0, &fileNameClass, 0, 0, 0, 0,
                              {paramDef(0, "fileName", TYPE_FILENAME)});

class ProxyLikeObject : public GeomObject {
 public:
  explicit ProxyLikeObject(const std::string& file) : block(CreateParameterBlock2(&fileNameBlock, nullptr)) {
    block->SetValue(0, 0, file.c_str());
  }
  // The object owns the block it created and gives it up here, so the block pointer must not be
  // used once the object is gone.
  ~ProxyLikeObject() override { block->DeleteThis(); }
  Class_ID ClassID() override { return keloProxyClassId; }
  // Answers the same block for any index, since the object has just the one.
  IParamBlock2* GetParamBlock(int) override { return block; }

  IParamBlock2* block;
};

class ProxyRenderTest : public ::testing::Test {
 protected:
  // Runs a render up to the point where rays can be shot: object and node, init, instance, render
  // begin, frame begin, geometry, then the ray server's build. The render object goes ahead of its
  // instance in both begin steps, because the instance draws on the store that the object's
  // frameBegin opens.
  void begin(const std::string& file) {
    object = std::make_unique<ProxyLikeObject>(file);
    Matrix3 tm(TRUE);
    // The squares lie at z = 0 in the file, so raising the node by 5 tells world positions from
    // object ones: a ray from z = 10 hits after 5.
    tm.SetTrans(Point3(0.0f, 0.0f, 5.0f));
    node.SetNodeTM(0, tm);
    node.SetObjectRef(object.get());
    ASSERT_EQ(renderObject.init(ObjectState(object.get()), &node, &core), 1);
    // The name that the warning for an unopened file puts in quotes;
    // FileThatOpensUnderNeitherNameIsWarnedAbout expects "box".
    std::strcpy(renderObject.nodeNames, "box");
    instance = static_cast<ProxyRenderInstance*>(renderObject.newRenderInstance(&node, &core, 0));
    ASSERT_NE(instance, nullptr);
    renderObject.renderBegin(0, &core);
    instance->renderBegin(0, &core);
    renderObject.frameBegin(0, &core);
    instance->frameBegin(0, &core);
    instance->compileGeometry(&core);
    // Built last, so that it includes what compileGeometry has just registered.
    core.rayServer.build(1, &manager, nullptr, nullptr);
  }
  // Unwinds begin in reverse: the instance ends its frame and render before the render object
  // does. The manager lets go of its primitives first, while the store that their voxels came from
  // is still open. A null instance means begin stopped early or the test has already closed the
  // render itself.
  void TearDown() override {
    manager.releaseAll(0);
    if (!instance) return;
    instance->frameEnd(&core);
    renderObject.frameEnd(&core);
    instance->renderEnd(&core);
    renderObject.renderEnd(&core);
    renderObject.deleteRenderInstance(instance);
  }

  // Compares whole lines, so the expected text must include the closing line break.
  bool logged(const std::string& text) const {
    return std::any_of(core.log.lines.begin(), core.log.lines.end(),
                       [&](const geometrytest::RecordingLog::Line& line) { return line.text == text; });
  }

  // Members are destroyed from the last to the first, so the render object goes before the object,
  // node and core it was given.
  geometrytest::TestCore core;
  KUtils::DefaultDynamicGeometryManager manager{1, INT64_MAX};
  INode node;
  std::unique_ptr<ProxyLikeObject> object;
  ProxyRenderObject renderObject;
  ProxyRenderInstance* instance = nullptr;
};

TEST_F(ProxyRenderTest, NodeRendersItsFileThroughTheRayServer) {
  begin(writeSquaresFile(proxyTempPath("render.klmesh"), {{.x = 0, .y = 0}, {.x = 10, .y = 0}}, true));
  ASSERT_NE(renderObject.store, nullptr);
  // Two squares and the preview copy of the first make three voxels.
  EXPECT_EQ(renderObject.store->getNumVoxels(), 3);

  RaycastRecord rc = makeQuery(Vector(0.25f, 0.5f, 10.0f), Vector(0, 0, -1));
  ClosestHit receiver;
  ASSERT_TRUE(core.rayServer.intersect(rc, 0, &receiver, 0.0));
  EXPECT_NEAR(receiver.hit.distance, 5.0, 1e-5);
  // getSurfaceInfo reads the hit from the record, so the receiver's nearest hit has to be copied
  // there first.
  rc.hit = receiver.hit;
  KUtils::IntersectionData record;
  rc.hit.primitive->getSurfaceInfo(&rc, &record);
  EXPECT_EQ(record.surfaceShader, &instance->surfaceShader);
  EXPECT_EQ(record.surfaceProperties, &instance->surfaceProperties);
  EXPECT_NEAR(record.geomNormal.z, 1.0f, 1e-6f);
  EXPECT_NEAR(record.normal.z, 1.0f, 1e-6f);
  EXPECT_NEAR(record.p0.z, 5.0f, 1e-6f) << "corners are in the world";
  // Map channel 1 of the square runs with x and y; channel 2 is not in the file.
  KUtils::KeloContext context;
  context.hit = record;
  const Vector uvw = record.shadeData->getUVWcoords(context, 1);
  // The unit square at the origin maps (0, 0) to (1, 1), so the map coordinates equal the ray's x
  // and y.
  EXPECT_NEAR(uvw.x, 0.25f, 1e-5f);
  EXPECT_NEAR(uvw.y, 0.5f, 1e-5f);
  Vector corners[3];
  EXPECT_EQ(record.shadeData->getFaceUVWs(corners, 2, context), 0);
  // The square at x = 10 was never reached by the ray, so one voxel was loaded, not two.
  EXPECT_EQ(instance->still.loader.loads(), 1);

  // The test closes the frame by itself, in TearDown's order, to look at the log and the store in
  // between. The count in the log is of all three voxels in the file, preview included.
  manager.releaseAll(0);
  instance->frameEnd(&core);
  EXPECT_TRUE(logged("Proxy \"" + std::string(instance->name) + "\": 1 of 3 voxels loaded\n"));
  renderObject.frameEnd(&core);
  EXPECT_EQ(renderObject.store, nullptr);
  instance->renderEnd(&core);
  renderObject.renderEnd(&core);
  renderObject.deleteRenderInstance(instance);
  // Keeps TearDown from ending and deleting the instance a second time.
  instance = nullptr;
}

TEST_F(ProxyRenderTest, NameOutsideTheFolderOpensThroughTheMapPaths) {
  TempFolder folder{"proxymaps"};
  writeSquaresFile(folder / "mapped.klmesh", {ProxySquare{}});
  TheManager->AddMapPath(folder.path().c_str());
  // A bare name, while the file lies in the temporary folder: it is found only by way of the map
  // path added above.
  begin("mapped.klmesh");
  EXPECT_NE(renderObject.store, nullptr);
}

TEST_F(ProxyRenderTest, FileThatOpensUnderNeitherNameIsWarnedAbout) {
  // The frame still runs through to the build without a store, so this also covers an instance
  // with nothing to place.
  begin("/no/such/folder/gone.klmesh");
  EXPECT_EQ(renderObject.store, nullptr);
  EXPECT_TRUE(logged("Failed to initialize proxy object \"box\" with file \"/no/such/folder/gone.klmesh\"\n"));
  RaycastRecord rc = makeQuery(Vector(0.5f, 0.5f, 10.0f), Vector(0, 0, -1));
  ClosestHit receiver;
  EXPECT_FALSE(core.rayServer.intersect(rc, 0, &receiver, 0.0));
}

}  // namespace
