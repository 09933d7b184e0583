// The host's scene file: a scene saved and loaded again with its tree, objects, materials and
// settings; damaged files refused with a reason and the scene left alone; the file-save
// command, the scene file path and the save-required flag.
#include "host/scenefile.h"

#include "host/camera.h"
#include "host/classdesc.h"
#include "host/classdirectory.h"
#include "host/coreinterface.h"
#include "host/genlight.h"
#include "host/primitives.h"
#include "host/scene.h"
#include "host/stdmat.h"
#include "host/toneop.h"
#include "testing/scenefilechecksum.h"
#include "testing/tempfolder.h"

#include <gtest/gtest.h>

#include <fstream>
#include <iterator>
#include <random>
#include <string>
#include <vector>

namespace {

// A file that cannot be opened gives an empty vector, because the stream iterator then equals the
// end iterator at once.
std::vector<uint8_t> readBytes(const std::string &path) {
  std::ifstream file(path, std::ios::binary);
  return std::vector<uint8_t>(std::istreambuf_iterator<char>(file), {});
}

// The stream closes when the function returns, so the bytes are written out before a test loads
// the path again.
void writeBytes(const std::string &path, const std::vector<uint8_t> &bytes) {
  std::ofstream file(path, std::ios::binary | std::ios::trunc);
  file.write(reinterpret_cast<const char *>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
}

// The tests share one process-wide Interface. The fixture therefore registers the material class
// before each test and afterwards puts back the render size, view node, tone operator and unit
// length that a save or load may have changed.
class SceneFile : public ::testing::Test {
protected:
  // Registered under the null module, which is the key TearDown passes to remove it again. A load
  // needs the class in this directory to create the saved material.
  void SetUp() override { GetCOREInterface()->GetDllDir().ClassDir().AddClass(GetStdMatDesc(), nullptr); }
  void TearDown() override {
    Interface *core = GetCOREInterface();
    // The node belonged to a scene local to the test body, which is gone by now, so the core must
    // not keep pointing at it.
    core->setRenderViewNode(nullptr);
    core->SetRendWidth(640);
    core->SetRendHeight(480);
    core->SetToneOperator(nullptr);
    core->setMetersPerUnit(1.0);
    core->GetDllDir().ClassDir().RemoveModuleClasses(nullptr);
  }

  // A box with a material and keyed motion, a group with a sphere, a targeted spot light that
  // excludes the box, a targeted camera, and the render dialog's settings.
  void buildScene(HostScene &scene) {
    auto *red = static_cast<StdMat2 *>(GetStdMatDesc()->Create(FALSE));
    red->SetName("red");
    red->SetDiffuse(Color(0.8f, 0.1f, 0.1f));
    INode *box = scene.CreateObjectNode(CreateBoxObject(10, 20, 30), "box");
    box->SetMtl(red);
    // Two keys one frame (160 ticks) apart, moving from x = 0 to x = 10. A load that keeps both
    // gives x = 5 at tick 80, which a file holding only one position could not.
    box->SetNodeTM(0, TransMatrix(Point3(0, 0, 0)));
    box->SetNodeTM(160, TransMatrix(Point3(10, 0, 0)));
    box->SetUserPropBool("Kelo_GI_Generate", FALSE);
    box->SetCastShadows(FALSE);
    // Nodes without an object, here and for the focus, make the file carry empty object references
    // as well as filled ones.
    INode *group = scene.CreateObjectNode(nullptr, "group");
    scene.CreateObjectNode(CreateSphereObject(5, 8), "ball", group)->SetNodeTM(0, TransMatrix(Point3(0, 5, 0)));
    INode *focus = scene.CreateObjectNode(nullptr, "focus");
    auto *spot = new GenLight(SPOT_LGT);
    spot->SetHotspot(0, 20.0f);
    spot->SetFallsize(0, 30.0f);
    spot->SetRGBColor(0, Point3(1.0f, 0.5f, 0.25f));
    // The light refers to another node of the same scene, so the loaded light must list the newly
    // created box and not the one that was saved.
    spot->GetExclusionList().AddNode(box);
    INode *light = scene.CreateObjectNode(spot, "light");
    light->SetTarget(focus);
    auto *camera = new GenCamera(TARGETED_CAMERA);
    camera->SetFOV(0, 0.5f);
    INode *cameraNode = scene.CreateObjectNode(camera, "camera");
    cameraNode->SetTarget(focus);
    cameraNode->SetNodeTM(0, TransMatrix(Point3(0, -100, 50)));
    Interface *core = GetCOREInterface();
    core->SetRendWidth(320);
    core->SetRendHeight(200);
    core->SetBackGround(0, Point3(0.1f, 0.2f, 0.3f));
    core->SetAnimRange(Interval(0, 3 * 160));
    // The core now holds a pointer into this scene. Whoever owns the scene has to clear it before
    // the scene is destroyed.
    core->setRenderViewNode(cameraNode);
  }

  // Saves the scene built above and answers the file's bytes.
  std::vector<uint8_t> savedScene() {
    HostScene scene;
    buildScene(scene);
    saveSceneFile(scene, file);
    // Cleared while the local scene still exists. It also means that a view node found after a
    // later load came from the file.
    GetCOREInterface()->setRenderViewNode(nullptr);
    return readBytes(file);
  }

  // Declared before the path below, whose initializer uses it; members are initialized in
  // declaration order.
  TempFolder folder{"scenefile"};
  std::string file = folder / "scene.klscene";
};

TEST_F(SceneFile, LoadsTheSceneItSaved) {
  savedScene();
  ASSERT_TRUE(isSceneFile(file));
  HostScene scene;
  // This node must be gone after the load: were it kept, the root would have six children instead
  // of five.
  scene.CreateObjectNode(nullptr, "replaced");
  loadSceneFile(scene, file);

  INode *root = scene.GetRootNode();
  // Six nodes were saved, but the ball hangs under the group, which leaves five at the root, in
  // the order they were created.
  ASSERT_EQ(root->NumberOfChildren(), 5);
  const char *order[] = {"box", "group", "focus", "light", "camera"};
  for (int i = 0; i < 5; ++i)
    EXPECT_STREQ(root->GetChildNode(i)->GetName(), order[i]);
  INode *box = scene.GetINodeByName("box");
  INode *ball = scene.GetINodeByName("ball");
  ASSERT_NE(ball, nullptr);
  EXPECT_EQ(ball->GetParentNode(), scene.GetINodeByName("group"));
  EXPECT_NEAR(box->GetNodeTM(80).GetTrans().x, 5.0f, 1e-5f) << "the keys, blended between";
  EXPECT_NEAR(ball->GetNodeTM(0).GetTrans().y, 5.0f, 1e-5f);
  // Starts as the opposite of the saved value, so the check below fails unless the property is
  // really read.
  BOOL gi = TRUE;
  EXPECT_TRUE(box->GetUserPropBool("Kelo_GI_Generate", gi));
  EXPECT_FALSE(gi);
  EXPECT_FALSE(box->CastShadows());

  auto *mtl = static_cast<StdMat2 *>(box->GetMtl());
  ASSERT_NE(mtl, nullptr);
  EXPECT_STREQ(mtl->GetName(), "red");
  Color diffuse = mtl->GetDiffuse(0);
  // Compared exactly: floats have to come back from the file unchanged, not merely close.
  EXPECT_EQ(diffuse, Color(0.8f, 0.1f, 0.1f));
  auto *mesh = static_cast<TriObject *>(box->GetObjectRef());
  // Six sides of two triangles each make 12 faces, on 8 shared corners.
  EXPECT_EQ(mesh->GetMesh().getNumFaces(), 12);
  EXPECT_EQ(mesh->GetMesh().getNumVerts(), 8);
  // A fresh sphere with the same arguments supplies the expected face count, so the test does not
  // depend on how spheres are divided. No node holds it, so the test deletes it itself.
  TriObject *sphere = CreateSphereObject(5, 8);
  EXPECT_EQ(static_cast<TriObject *>(ball->GetObjectRef())->GetMesh().getNumFaces(), sphere->GetMesh().getNumFaces());
  sphere->DeleteThis();

  INode *light = scene.GetINodeByName("light");
  auto *spot = static_cast<GenLight *>(light->GetObjectRef());
  LightState ls;
  Interval valid = FOREVER;
  spot->EvalLightState(0, valid, &ls);
  EXPECT_EQ(spot->Type(), SPOT_LGT);
  EXPECT_EQ(ls.hotsize, 20.0f);
  EXPECT_EQ(ls.fallsize, 30.0f);
  EXPECT_EQ(ls.color, Color(1.0f, 0.5f, 0.25f));
  ASSERT_EQ(spot->GetExclusionList().Count(), 1);
  // Compares pointers: the excluded node must be the very box of the loaded scene.
  EXPECT_EQ(spot->GetExclusionList()[0], box);
  EXPECT_EQ(light->GetTarget(), scene.GetINodeByName("focus"));

  Interface *core = GetCOREInterface();
  INode *camera = scene.GetINodeByName("camera");
  EXPECT_EQ(core->getRenderViewNode(), camera);
  CameraState cs;
  static_cast<GenCamera *>(camera->GetObjectRef())->EvalCameraState(0, valid, &cs);
  EXPECT_EQ(cs.fov, 0.5f);
  EXPECT_EQ(core->GetRendWidth(), 320);
  EXPECT_EQ(core->GetRendHeight(), 200);
  EXPECT_EQ(core->GetAnimRange().End(), 3 * 160);
  EXPECT_EQ(core->GetBackGround(0, valid).z, 0.3f);
}

// The exposure and the unit length come last in the settings chunk; a file without them (as
// written before they were) loads with no exposure and one meter per unit.
TEST_F(SceneFile, KeepsTheExposureAndTheUnitLengthAndReadsFilesWithoutThem) {
  Interface *core = GetCOREInterface();
  LinearExposureControl exposure(0.25f);
  core->SetToneOperator(&exposure);
  core->setMetersPerUnit(0.02);
  std::vector<uint8_t> bytes = savedScene();
  // Both settings go back to their defaults before the load, so the values found afterwards can
  // only come from the file.
  core->SetToneOperator(nullptr);
  core->setMetersPerUnit(1.0);
  {
    HostScene scene;
    loadSceneFile(scene, file);
    auto *loaded = dynamic_cast<LinearExposureControl *>(core->GetToneOperator());
    ASSERT_NE(loaded, nullptr);
    EXPECT_EQ(loaded->scale(), 0.25f);
    EXPECT_EQ(core->metersPerUnit(), 0.02f);
    core->SetToneOperator(nullptr);
  }

  // The settings chunk is the first: its id at 16, its length at 18, then its contents.
  constexpr size_t lengthAt = 18, added = 9;
  uint32_t length = 0;
  // The length is stored with its low byte first, so byte k is shifted up by 8 * k bits.
  for (size_t k = 0; k < 4; ++k)
    length |= uint32_t(bytes[lengthAt + k]) << 8 * k;
  bytes.erase(bytes.begin() + static_cast<long>(lengthAt + 4 + length - added),
              bytes.begin() + static_cast<long>(lengthAt + 4 + length));
  // The stored length must shrink with the contents. Otherwise the settings chunk would claim the
  // first 9 bytes of whatever follows it.
  for (size_t k = 0; k < 4; ++k)
    bytes[lengthAt + k] = static_cast<uint8_t>((length - added) >> 8 * k);
  // Without a matching checksum the load would be refused before it reached the shortened chunk.
  resealChecksum(bytes);
  // Values other than the defaults are set first, to show that a file without these settings
  // resets them and does not leave the previous ones in place.
  core->SetToneOperator(&exposure);
  core->setMetersPerUnit(5.0);
  HostScene scene;
  loadSceneData(scene, bytes);
  EXPECT_EQ(core->GetToneOperator(), nullptr);
  EXPECT_EQ(core->metersPerUnit(), 1.0);
  EXPECT_EQ(core->GetRendWidth(), 320);
  EXPECT_NE(scene.GetINodeByName("ball"), nullptr);
}

TEST_F(SceneFile, RefusesEveryCutOfAFileAndLeavesTheSceneAlone) {
  const std::vector<uint8_t> bytes = savedScene();
  HostScene scene;
  scene.CreateObjectNode(nullptr, "kept");
  // Runs over each length from the empty file to one byte short of the whole. The full length is
  // left out because it loads.
  for (size_t size = 0; size < bytes.size(); ++size) {
    std::vector<uint8_t> cut(bytes.begin(), bytes.begin() + static_cast<long>(size));
    EXPECT_THROW(loadSceneData(scene, cut), SceneFileError) << size;
    // Behind a correct checksum the chunk readers must find the cut themselves.
    if (size >= 16) {
      resealChecksum(cut);
      EXPECT_THROW(loadSceneData(scene, cut), SceneFileError) << size;
    }
  }
  // Hundreds of refused loads must not have added, removed or replaced a node, which requires a
  // refusal to come before the scene is touched.
  ASSERT_EQ(scene.GetRootNode()->NumberOfChildren(), 1);
  EXPECT_STREQ(scene.GetRootNode()->GetChildNode(0)->GetName(), "kept");
}

TEST_F(SceneFile, RefusesFlippedBytesAndReadsResealedDamageSafely) {
  const std::vector<uint8_t> bytes = savedScene();
  HostScene scene;
  // The fixed seed repeats the same damage on each run, so a failing trial can be reproduced.
  std::mt19937 random(1234);
  int refusedAfterReseal = 0;
  for (int trial = 0; trial < 400; ++trial) {
    std::vector<uint8_t> flipped = bytes;
    const size_t at = std::uniform_int_distribution<size_t>(0, bytes.size() - 1)(random);
    // XOR with a single set bit always changes the byte, so the file differs from the saved one in
    // each trial and the first load has to throw.
    flipped[at] ^= static_cast<uint8_t>(1u << std::uniform_int_distribution<int>(0, 7)(random));
    EXPECT_THROW(loadSceneData(scene, flipped), SceneFileError) << at;
    // The same damage behind a correct checksum: read or refused, never a crash or a wild read.
    if (at >= 16) {
      resealChecksum(flipped);
      // Either outcome is accepted, since a flipped bit in a color, say, still gives a readable
      // file. An exception of another type is not caught here and fails the test.
      try {
        loadSceneData(scene, flipped);
      } catch (const SceneFileError &) {
        ++refusedAfterReseal;
      }
    }
  }
  // Some of the damage must have been found by the chunk readers themselves, or the resealed half
  // of the test would have shown nothing.
  EXPECT_GT(refusedAfterReseal, 0);
}

// A file may name an object of any kind in any reference; each reference takes only its own kind.
TEST_F(SceneFile, RefusesAReferenceToAnObjectOfAnotherKind) {
  std::vector<uint8_t> bytes = savedScene();
  // The box node's references: its object, then its material, which is made the object too.
  const auto le32 = [&](size_t at) {
    return uint32_t(bytes[at]) | uint32_t(bytes[at + 1]) << 8 | uint32_t(bytes[at + 2]) << 16 | uint32_t(bytes[at + 3]) << 24;
  };
  const auto put = [&](size_t at, uint32_t v) {
    for (size_t k = 0; k < 4; ++k) bytes[at + k] = uint8_t(v >> 8 * k);
  };
  size_t at = 0;
  // Looks for 20 bytes: the value 2, then two pairs of a number and a superclass id. The scan
  // moves byte by byte because the record may start at any offset, and the bound keeps the read at
  // + 16 inside the data.
  while (at + 20 <= bytes.size() &&
         !(le32(at) == 2 && le32(at + 8) == GEOMOBJECT_CLASS_ID && le32(at + 16) == MATERIAL_CLASS_ID))
    ++at;
  // If nothing matched, the scan stopped with at + 20 past the end, and the writes below would
  // miss the record.
  ASSERT_LE(at + 20, bytes.size());
  // Number and superclass id are both copied, so the second pair equals the first. The pair agrees
  // with itself and is wrong only for the material slot it stands in.
  put(at + 12, le32(at + 4));
  put(at + 16, GEOMOBJECT_CLASS_ID);
  resealChecksum(bytes);
  HostScene scene;
  try {
    loadSceneData(scene, bytes);
    FAIL() << "loaded";
  } catch (const SceneFileError &e) {
    EXPECT_NE(std::string(e.what()).find("names an object of another kind"), std::string::npos) << e.what();
  }
}

TEST_F(SceneFile, NamesWhatIsWrongWithAFile) {
  savedScene();
  HostScene scene;
  // Turns the outcome into text, with "loaded" for success, so a wrong result shows up readably in
  // the comparisons.
  auto reason = [&](const std::string &path) {
    try {
      loadSceneFile(scene, path);
    } catch (const SceneFileError &e) {
      return std::string(e.what());
    }
    return std::string("loaded");
  };
  EXPECT_EQ(reason(folder / "missing"), "the file cannot be opened");
  writeBytes(folder / "text", {'{', '}'});
  EXPECT_FALSE(isSceneFile(folder / "text"));
  EXPECT_EQ(reason(folder / "text"), "the file is not a scene file");
  std::vector<uint8_t> bytes = readBytes(file);
  // Only the last byte changes, so the file is still recognized as a scene file and the refusal
  // comes from the checksum.
  bytes.back() ^= 1;
  writeBytes(folder / "flipped", bytes);
  EXPECT_EQ(reason(folder / "flipped"), "the file is damaged (its checksum does not match)");
  // Without the material class the file names the class it needs.
  GetCOREInterface()->GetDllDir().ClassDir().RemoveModuleClasses(nullptr);
  // Only the start of the message is checked, up to the material superclass; the rest may vary.
  EXPECT_NE(reason(file).find("the file uses a class that is not loaded (superclass 0xc00"), std::string::npos);
}

TEST_F(SceneFile, TheHostSavesToItsFilePathAndTracksTheSaveRequiredFlag) {
  Interface *core = GetCOREInterface();
  // The log is shared by the process. Emptying it ensures that the entry checked further down was
  // written by this test.
  core->Log()->clearEntries();
  {
    // The commands below take no scene argument; they work on the host's current scene, so this
    // one has to stay alive until the block ends.
    HostScene scene;
    buildScene(scene);
    core->setCurFilePath("");
    EXPECT_FALSE(core->ExecuteCommand(FILE_SAVE_COMMAND)) << "no path to save to";
    core->setCurFilePath(file.c_str());
    core->SetSaveRequiredFlag(TRUE, TRUE);
    EXPECT_EQ(core->GetCurFileName(), "scene.klscene");
    // Another command number is declined and must not save, so the flag is still set when the real
    // save runs.
    EXPECT_FALSE(core->ExecuteCommand(132));
    EXPECT_TRUE(core->ExecuteCommand(FILE_SAVE_COMMAND));
    EXPECT_FALSE(core->IsSaveRequired());
    // The parent folders do not exist, so the save fails; it reports that through the return value
    // and a log entry, not an exception.
    EXPECT_FALSE(core->SaveToFile((folder / "no/such/folder/scene").c_str()));
  }
  ASSERT_FALSE(core->Log()->entries().empty());
  EXPECT_NE(core->Log()->entries().back().text.find("could not be saved"), std::string::npos);

  HostScene scene;
  core->setCurFilePath("");
  // Set again so that the check after the successful load shows the load clearing it.
  core->SetSaveRequiredFlag(TRUE);
  // A failed load must not adopt the path it was given; only the successful one below makes its
  // path the current one.
  EXPECT_FALSE(core->LoadFromFile((folder / "missing").c_str()));
  EXPECT_EQ(core->GetCurFilePath(), "");
  EXPECT_TRUE(core->LoadFromFile(file.c_str()));
  EXPECT_EQ(core->GetCurFilePath(), file);
  EXPECT_FALSE(core->IsSaveRequired());
  EXPECT_NE(scene.GetINodeByName("ball"), nullptr);
  // TearDown does not reset the path, so it is emptied here for the tests that follow.
  core->setCurFilePath("");
}

} // namespace
