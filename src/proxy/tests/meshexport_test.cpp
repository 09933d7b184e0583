// The mesh export over the headless host's scene: the selection written to proxy mesh files, one
// per node or one for all, read back through the store, and the nodes replaced by proxies.
#include "proxy/meshexport.h"

#include "host/classdesc.h"
#include "host/coreinterface.h"
#include "host/genlight.h"
#include "host/hold.h"
#include "host/inode.h"
#include "host/paramblock.h"
#include "host/scene.h"
#include "host/stdmat.h"
#include "host/triobject.h"
#include "proxy/keloproxy.h"
#include "proxy/meshexportsettings.h"
#include "proxy/meshpreview.h"
#include "proxy/meshvoxelstore.h"
#include "testing/tempfolder.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <memory>
#include <string>
#include <vector>

namespace {

// A triangle mesh of `faces` triangles in the xy plane, each in smoothing group 1, with map
// channel 1 over three map vertices.
TriObject* triangles(int faces) {
  TriObject* tri = CreateNewTriObject();
  Mesh& mesh = tri->GetMesh();
  mesh.setNumVerts(3 * faces);
  mesh.setNumFaces(faces);
  for (int f = 0; f < faces; f++) {
    // Each face has three vertices of its own, and face f starts at x = f. Two faces therefore
    // give 6 vertices and reach x = 2, numbers the tests below rely on.
    const float x = float(f);
    mesh.setVert(3 * f, Point3(x, 0.0f, 0.0f));
    mesh.setVert(3 * f + 1, Point3(x + 1, 0.0f, 0.0f));
    mesh.setVert(3 * f + 2, Point3(x, 1.0f, 0.0f));
    mesh.faces[f].setVerts(3 * f, 3 * f + 1, 3 * f + 2);
    mesh.faces[f].setSmGroup(1);
    // The ids run 0, 1, 2 and start over, so face 1 differs from face 0 and a swapped or shifted
    // face record shows up.
    mesh.faces[f].setMatID(MtlID(f % 3));
  }
  mesh.setMapSupport(1);
  mesh.setNumMapVerts(1, 3);
  // All faces use the same three map vertices. The u of vertex i is i, so the second one can be
  // told by its 1.
  for (int i = 0; i < 3; i++) mesh.mapVerts(1)[i] = UVVert(float(i), 0.5f, 0.0f);
  for (int f = 0; f < faces; f++) mesh.mapFaces(1)[f].setTVerts(0, 1, 2);
  return tri;
}

// A proxy mesh file read back: every voxel's flags, box and channels.
struct ReadFile {
  explicit ReadFile(const std::string& name) {
    store = newMeshVoxelStore();
    // A failed open is remembered, and count then answers 0 without asking the store.
    opened = store->open(name.c_str()) != 0;
  }
  ~ReadFile() {
    // The file is closed before the store is deleted. As this happens in the destructor, the file
    // is let go at the end of the scope, before a test removes it.
    store->close();
    deleteMeshVoxelStore(store);
  }
  int count() { return opened ? store->getNumVoxels() : 0; }
  // Runs look on voxel i while it is loaded.
  template <class Look>
  void withVoxel(int i, Look look) {
    // The voxel is released as soon as look returns, so look must not keep pointers into its
    // channels.
    MeshVoxel* voxel = store->getVoxel(i, nullptr);
    look(*voxel);
    store->releaseVoxel(voxel, nullptr);
  }
  MeshVoxelStore* store;
  bool opened;
};

class MeshExport : public ::testing::Test {
 protected:
  void SetUp() override {
    // As if a module had registered it, so that it goes again with this test.
    ip->GetDllDir().ClassDir().AddClass(GetKeloProxyDesc(), testModule());
    // The settings are one object shared by all exports in the process. They are reset in full, so
    // that no test depends on what the one before it chose.
    settings = MeshExportSettings{0, "", folder.path(), 0};
    ip->ClearNodeSelection();
    theHold.clearSteps();
  }
  void TearDown() override {
    ip->GetDllDir().ClassDir().RemoveModuleClasses(testModule());
    // One test moves the scene time to 4800, and the time belongs to the shared interface.
    ip->SetTime(0);
  }
  INode* node(const char* name, Object* object, const Matrix3& tm = Matrix3(TRUE)) {
    INode* n = scene.CreateObjectNode(object, name);
    n->SetNodeTM(0, tm);
    // The 0 adds the node to the selection without clearing it. The nodes of a test are thus all
    // selected, in the order they were made.
    ip->SelectNode(n, 0);
    return n;
  }
  // The address of a static variable serves as a module handle that no real module has. The same
  // value is used to add and to remove the class, so only this test's entry goes.
  static HMODULE testModule() {
    static int module;
    return reinterpret_cast<HMODULE>(&module);
  }
  Interface* ip = GetCOREInterface();
  TempFolder folder{"meshexport"};
  HostScene scene;
  MeshExportSettings& settings = meshExportSettings();
};

TEST_F(MeshExport, NothingSelectedExportsNothing) {
  EXPECT_EQ(runMeshExport(), 0);
  EXPECT_TRUE(std::filesystem::is_empty(folder.path()));
}

TEST_F(MeshExport, OneFilePerNodeInObjectSpaceWithItsChannels) {
  INode* box1 = node("Box01", triangles(2), TransMatrix(Point3(5, 0, 0)));
  box1->SetWireColor(RGB(255, 0, 0));
  node("Box02", triangles(1));
  node("Sun", new GenLight(DIRECT_LGT));
  // The folder is given once without and once with a trailing backslash, and both must lead to the
  // same path.
  for (const std::string& folderText : {folder.path(), folder.path() + "\\"}) {
    SCOPED_TRACE(folderText);
    settings.folder = folderText;
    settings.exportMultiple = 1;
    ASSERT_EQ(runMeshExport(), 1);
    EXPECT_EQ(nodeMeshFilePath(box1), folder.path() + "\\Box01.klmesh");
    EXPECT_FALSE(std::filesystem::exists(folder / "Sun.klmesh")) << "a light is no mesh";
    ReadFile file(folder / "Box01.klmesh");
    // One voxel for the mesh and one for its preview; the two flags below tell them apart.
    ASSERT_EQ(file.count(), 2);
    EXPECT_EQ(file.store->getVoxelFlags(0), meshVoxelGeometry);
    EXPECT_EQ(file.store->getVoxelFlags(1), meshVoxelPreview);
    file.withVoxel(0, [](MeshVoxel& voxel) {
      std::vector<uint16_t> ids;
      for (int i = 0; i < voxel.getNumChannels(); i++) ids.push_back(voxel.getChannel(i).id);
      EXPECT_EQ(ids, (std::vector<uint16_t>{0, 1, 3, 4, 5, 6, 1001, 2001}));
      ASSERT_EQ(voxel.getNumVertices(), 6);
      // Three floats per vertex make index 3 the x of the second one. It is 1 in object space and
      // would be 6 with the translation of 5 applied.
      EXPECT_EQ(voxel.getVertices()[3], 1.0f) << "object space: the node's translation is left out";
      const VoxelInfo* info = voxel.getInfo();
      ASSERT_NE(info, nullptr);
      EXPECT_EQ(info->wireColor[0], 1.0f);
      EXPECT_EQ(info->mirrored, 0u);
      // Each face takes three words: smoothing group, flags and material id. Face 1 begins at word
      // 3, so its flags are word 4, with the material id in the upper half, and its material id is
      // word 5.
      const uint32_t* faceInfo = static_cast<const uint32_t*>(voxel.findChannel(voxelChannelFaceInfo)->data);
      EXPECT_EQ(faceInfo[0], 1u) << "smoothing group";
      EXPECT_EQ(faceInfo[5], 1u) << "material id of face 1";
      EXPECT_EQ(faceInfo[4] >> 16, 1u) << "the flags word carries it too";
      // Map vertices also take three floats each, so index 3 is the u of the second one.
      const float* uv = static_cast<const float*>(voxel.findChannel(voxelChannelMapVertices + 1)->data);
      EXPECT_EQ(uv[3], 1.0f);
    });
    // Two faces are far below the limit of the preview, so it keeps both.
    file.withVoxel(1, [](MeshVoxel& voxel) { EXPECT_EQ(voxel.getNumFaces(), 2); });
    EXPECT_TRUE(std::filesystem::exists(folder / "Box02.klmesh"));
    // The second pass has to write the file anew and must not pass on the one left by the first.
    std::filesystem::remove(folder / "Box01.klmesh");
  }
}

TEST_F(MeshExport, PerNodeProxiesSitWhereTheObjectsWereAtTimeZero) {
  Mtl* material = new StdMat2;
  INode* box = node("Box01", triangles(2), TransMatrix(Point3(5, 0, 0)));
  box->SetMtl(material);
  box->SetWireColor(RGB(0, 255, 0));
  // The node stands at x = 5 at time 0 and at x = 9 at time 4800. The export below runs at 4800,
  // so a proxy at 5 shows that time 0 was used.
  box->SetNodeTM(4800, TransMatrix(Point3(9, 0, 0)));
  node("Sun", new GenLight(DIRECT_LGT));
  settings.exportMultiple = 1;
  settings.autoCreateProxies = 1;
  ip->SetTime(4800);
  ASSERT_EQ(runMeshExport(), 1);

  EXPECT_EQ(ip->GetSelNodeCount(), 0);
  EXPECT_EQ(scene.GetINodeByName("Box01"), nullptr);
  INode* proxyNode = scene.GetINodeByName("KeloProxy_Box01");
  ASSERT_NE(proxyNode, nullptr);
  EXPECT_EQ(proxyNode->GetNodeTM(0).GetTrans(), Point3(5, 0, 0));
  EXPECT_EQ(proxyNode->GetMtl(), material);
  EXPECT_EQ(proxyNode->GetWireColor(), DWORD(RGB(0, 255, 0)));
  auto* proxy = static_cast<KeloProxy*>(proxyNode->EvalWorldState(0).obj);
  ASSERT_NE(proxy, nullptr);
  // Two faces of three indices each.
  EXPECT_EQ(proxy->previewFaces().size(), 6u) << "the proxy has read its file";
  EXPECT_NE(scene.GetINodeByName("KeloProxy_Sun"), nullptr) << "a node not exported is replaced all the same";
  // Making the proxies and deleting the originals is one undo step, so a single undo covers both.
  EXPECT_EQ(theHold.acceptedSteps(), std::vector<std::string>{"Auto proxy creation"});
}

TEST_F(MeshExport, OneFileForTheSelectionInWorldSpace) {
  Mtl* material = new StdMat2;
  // The light is selected first although it adds no geometry. That separates the naming and the
  // material of the proxy, which follow the first node, from the choice of what is written.
  INode* first = node("Sun", new GenLight(DIRECT_LGT));
  first->SetMtl(material);
  node("A", triangles(2), TransMatrix(Point3(0, 0, 10)));
  // A scale of -1 on one axis turns the handedness of the transform over, which is what the
  // mirrored flag records.
  node("B", triangles(1), ScaleMatrix(Point3(1, 1, -1)));
  settings.fileName = "all.klmesh";
  settings.autoCreateProxies = 1;
  ASSERT_EQ(runMeshExport(), 1);

  ReadFile file(folder / "all.klmesh");
  // One voxel for each of the two meshes and one preview shared by both.
  ASSERT_EQ(file.count(), 3);
  file.withVoxel(0, [](MeshVoxel& voxel) {
    // Index 2 is the z of the first vertex, 0 in object space and 10 once the node's translation
    // is applied.
    EXPECT_EQ(voxel.getVertices()[2], 10.0f) << "world space";
    EXPECT_EQ(voxel.getInfo()->mirrored, 0u);
    EXPECT_EQ(static_cast<const float*>(voxel.findChannel(voxelChannelNormals)->data)[2], 1.0f);
  });
  file.withVoxel(1, [](MeshVoxel& voxel) {
    EXPECT_EQ(voxel.getInfo()->mirrored, 1u);
    // Flipped with the mirror, which turns the face over when the renderer reads the file.
    EXPECT_EQ(static_cast<const float*>(voxel.findChannel(voxelChannelNormals)->data)[2], -1.0f);
  });
  file.withVoxel(2, [](MeshVoxel& voxel) { EXPECT_EQ(voxel.getNumFaces(), 3) << "faces of both nodes"; });
  KUtils::Box box;
  // Voxel 2 is the preview. Its box reaches z = 10 through A and x = 2 through the second face of
  // A; B stays at z = 0 and ends at x = 1.
  file.store->getVoxelBBox(box, 2);
  EXPECT_EQ(box.pmax.z, 10.0f);
  EXPECT_EQ(box.pmax.x, 2.0f);

  ASSERT_NE(scene.GetINodeByName("KeloProxy_Sun"), nullptr) << "named after the first selected node";
  EXPECT_EQ(scene.GetINodeByName("KeloProxy_Sun")->GetMtl(), material);
  // The vertices in the file are already in world space. With any other node transform they would
  // be moved twice.
  EXPECT_TRUE(scene.GetINodeByName("KeloProxy_Sun")->GetNodeTM(0).IsIdentity());
  for (const char* gone : {"Sun", "A", "B"}) EXPECT_EQ(scene.GetINodeByName(gone), nullptr) << gone;
}

TEST_F(MeshExport, PathsAreCutAndNamesStayInTheFolder) {
  // Joined to the folder, this name would lead to the parent folder. The run still answers 1, but
  // no file appears in either place.
  INode* escaping = node("..\\escaped", triangles(1));
  settings.exportMultiple = 1;
  ASSERT_EQ(runMeshExport(), 1);
  EXPECT_TRUE(std::filesystem::is_empty(folder.path()));
  EXPECT_FALSE(std::filesystem::exists(std::filesystem::path(folder.path()).parent_path() / "escaped.klmesh"));
  // The cut applies to the whole path. A folder of 600 characters fills all 511 by itself, so
  // nothing of the node's name is left.
  settings.folder = std::string(600, 'f');
  EXPECT_EQ(nodeMeshFilePath(escaping).size(), 511u);
}

TEST(MeshPreview, TakesFacesEvenlyUpToItsLimit) {
  struct Case {
    uint64_t total;
    int taken;
    uint64_t firstTaken;
    uint64_t secondTaken;
  };
  // Up to the limit of 10000 every face is taken. A million faces give one in 100, the last of
  // each group: 99, 199. With 12000, face g is taken when (g + 1) * 10000 / 12000 reaches a new
  // whole number: 0.83 for face 0 does not, 1.67 for face 1 and 2.5 for face 2 do.
  for (const Case& c : {Case{5000, 5000, 0, 1}, Case{1000000, 10000, 99, 199}, Case{12000, 10000, 1, 2}}) {
    SCOPED_TRACE(c.total);
    MeshPreview preview;
    preview.start(c.total);
    // The x of the first corner is the face's own number, so the kept vertices tell which faces
    // were taken.
    for (uint64_t g = 0; g < c.total; g++) preview.offerFace(Point3(float(g), 0.0f, 0.0f), Point3(), Point3());
    ASSERT_EQ(preview.numFaces(), c.taken);
    EXPECT_EQ(preview.vertices()[0], float(c.firstTaken));
    // A kept face has nine floats, so index 9 is the first x of the second face taken.
    EXPECT_EQ(preview.vertices()[9], float(c.secondTaken));
  }
}

}  // namespace
