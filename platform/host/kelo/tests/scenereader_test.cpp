// Scene descriptions read into host scenes, with the test renderer's settings: what they build,
// and the place and reason of every fault.
#include "host/kelo/scenereader.h"

#include "host/bitmap.h"
#include "host/bitmaptex.h"
#include "host/camera.h"
#include "host/classdesc.h"
#include "host/coreinterface.h"
#include "host/genlight.h"
#include "host/hostapp.h"
#include "host/inode.h"
#include "host/kelo/paramvalues.h"
#include "host/kelo/programerror.h"
#include "host/mtl.h"
#include "host/particleflow.h"
#include "host/renderer.h"
#include "host/scene.h"
#include "host/stdmat.h"
#include "host/triobject.h"
#include "kelotestsupport.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <filesystem>

namespace {


// Writes small JSON scene descriptions to a temporary folder, loads them through readSceneFile
// into a running host, and checks the resulting nodes, materials, maps, settings and particles, or
// the exact text of the InputError. The host starts once for the suite, so its current scene and
// renderer are state that the tests share. A loaded scene occupies that state until its
// LoadedScene is destroyed, and tests that check this expect null root node and renderer pointers
// afterwards. Tests of good input go through read and look into the host's objects; tests of bad
// input go through faultOf, which turns the exception into comparable text.
class SceneReading : public ::testing::Test {
protected:
  // GoogleTest calls this once, before the first test of the suite, so the plugins that supply the
  // renderer and material classes are loaded a single time. The ASSERT needs a function that
  // returns void, which this one is.
  static void SetUpTestSuite() { ASSERT_EQ(startHost(kelotest::testPluginFolder().c_str()), 1); }
  static void TearDownTestSuite() { shutDownHost(); }

  // With ahead, the description and its OBJ files are read ahead, as the program reads them.
  std::unique_ptr<LoadedScene> read(const std::string &text, bool ahead = false) {
    // The name is the same for each call, so a second read in one test replaces the description of
    // the first, and fault messages name scene.json whatever the test.
    const std::string path = kelotest::writeFile(folder / "scene.json", text);
    // Without the preload, the reader opens the description and its OBJ files itself, in the order
    // in which it meets them.
    if (!ahead)
      return readSceneFile(path);
    // The preload is a local that outlives the call it is handed to but not the returned scene, so
    // a LoadedScene must not keep hold of anything inside it.
    ScenePreload preload(path);
    return readSceneFile(path, &preload);
  }

  // The message of the fault that reading text finds, "$DIR" standing for the folder.
  std::string faultOf(const std::string &text, bool ahead = false) {
    // The scene that read returns is dropped at once, so a description that loads without a fault
    // leaves no scene behind before the text below is returned. Exceptions other than InputError
    // are not caught and fail the test.
    try {
      read(text, ahead);
    } catch (const InputError &e) {
      std::string message = e.what();
      // One message can hold the folder more than once: the fault for a doubled node name gives
      // the place of the second node and then that of the first, both with the path of scene.json.
      // The search starts again from the front after each replacement, since the text has changed
      // length.
      for (size_t at; (at = message.find(folder.path())) != std::string::npos;)
        message.replace(at, folder.path().size(), "$DIR");
      return message;
    }
    // Text that no expected fault matches, so a case whose description loads after all shows up as
    // a failed comparison.
    return "no fault";
  }

  // GoogleTest makes a new fixture object for each test, so files written by one test are not seen
  // by another.
  TempFolder folder{"kelo"};
};

// One description uses most kinds of node at once, and the checks then follow it from the
// scene-wide values to the single nodes. References go both ways through the list: "top" names a
// parent listed before it, while its own name is the target of a later light.
TEST_F(SceneReading, BuildsNodesWithTheirTransformsParentsAndTargets) {
  auto scene = read(R"({
    "renderer": "Test Renderer",
    "image": {"width": 320, "height": 200, "bits": 16},
    "frames": [2, 5],
    "environment": {"background": [0.1, 0.2, 0.3], "ambient": [0.05, 0.05, 0.05]},
    "materials": {"red": {"class": "Standard", "params": {"diffuse": [1, 0, 0], "glossiness": 30}}},
    "nodes": [
      {"name": "base", "object": {"type": "box", "length": 4, "width": 2, "height": 3}, "material": "red",
       "transform": {"position": [10, 0, 0], "rotation": [0, 0, 90]}},
      {"name": "top", "parent": "base", "object": {"type": "sphere", "radius": 1, "segments": 8},
       "material": "red", "transform": {"position": [0, 0, 5], "scale": 2},
       "renderable": false, "castShadows": false, "visibility": 0.5, "gbufferId": 7,
       "userProps": {"Kelo_GI_Generate": false, "Kelo_GI_SurfaceID": 3, "Kelo_Matte_Alpha": 0.25, "note": "top ball"}},
      {"name": "mover", "object": {"type": "cylinder"},
       "transform": [{"frame": 0, "position": [0, 0, 0]}, {"frame": 10, "position": [100, 0, 0]}]},
      {"name": "lamp", "light": {"type": "spot", "intensity": 2, "hotspot": 20, "falloff": 30},
       "target": "top", "transform": {"position": [0, -50, 50]}},
      {"name": "eye", "camera": {"fov": 60}, "target": "base", "transform": {"position": [0, -100, 0]}}
    ]
  })");
  // While the LoadedScene lives, the host's current scene and renderer are the ones it holds; the
  // end of the test checks that this stops with it.
  Interface *core = GetCOREInterface();
  EXPECT_EQ(core->GetRootNode(), scene->scene().GetRootNode());
  EXPECT_EQ(core->GetCurrentRenderer(), scene->renderer);
  EXPECT_STREQ(scene->rendererClass->ClassName(), "Test Renderer");
  EXPECT_EQ(scene->width, 320);
  EXPECT_EQ(scene->height, 200);
  EXPECT_EQ(scene->bits, 16);
  EXPECT_EQ(scene->firstFrame, 2);
  EXPECT_EQ(scene->lastFrame, 5);
  EXPECT_FLOAT_EQ(scene->background.b, 0.3f);
  // The lamp is the one light that the description lists.
  EXPECT_EQ(scene->lightCount, 1);

  INode *base = scene->scene().GetINodeByName("base");
  INode *top = scene->scene().GetINodeByName("top");
  ASSERT_NE(base, nullptr);
  ASSERT_NE(top, nullptr);
  EXPECT_EQ(top->GetParentNode(), base);
  // The child's transform is relative to its parent: scaled, lifted, then turned and moved
  // with the parent, so its position is the parent's plus (0, 0, 5).
  const Point3 topPosition = top->GetNodeTM(0).GetTrans();
  EXPECT_NEAR(topPosition.x, 10.0f, 1e-4f);
  EXPECT_NEAR(topPosition.z, 5.0f, 1e-4f);
  // Row 0 of the matrix is the node's x axis in world space, so its length is the scale along x.
  // The parent turns but does not scale, which leaves the child's own factor of 2.
  EXPECT_NEAR(Length(top->GetNodeTM(0).GetRow(0)), 2.0f, 1e-4f);
  // A quarter turn about z takes the parent's x axis to y.
  EXPECT_NEAR(base->GetNodeTM(0).GetRow(0).y, 1.0f, 1e-5f);
  // The keys lie at frames 0 and 10, and transforms are evaluated in ticks, so frame 5 is
  // multiplied by the ticks of a frame. Halfway between x = 0 and x = 100 gives 50.
  EXPECT_EQ(scene->scene().GetINodeByName("mover")->GetNodeTM(5 * GetTicksPerFrame()).GetTrans().x, 50.0f);

  // One material, shared; its parameters by their names.
  ASSERT_EQ(scene->materials.size(), 1u);
  Mtl *red = scene->materials.at("red");
  EXPECT_EQ(base->GetMtl(), red);
  EXPECT_EQ(top->GetMtl(), red);
  EXPECT_STREQ(red->GetName(), "red");
  EXPECT_FLOAT_EQ(red->GetDiffuse().r, 1.0f);
  // The description gives glossiness as a percentage, while the material answers with a fraction:
  // 30 becomes 0.3.
  EXPECT_FLOAT_EQ(red->GetShininess(), 0.3f);

  EXPECT_FALSE(top->Renderable());
  EXPECT_FALSE(top->CastShadows());
  // The description says nothing about received shadows, so the default stays on even though cast
  // shadows are off.
  EXPECT_TRUE(top->RcvShadows());
  EXPECT_FLOAT_EQ(top->GetLocalVisibility(0), 0.5f);
  EXPECT_EQ(top->GetGBufID(), 7);
  // The variables start with values other than the expected ones, so a getter that reports success
  // without writing its result would be noticed.
  BOOL generate = TRUE;
  int surface = 0;
  float alpha = 0.0f;
  std::string note;
  EXPECT_TRUE(top->GetUserPropBool("Kelo_GI_Generate", generate));
  EXPECT_FALSE(generate);
  EXPECT_TRUE(top->GetUserPropInt("Kelo_GI_SurfaceID", surface));
  EXPECT_EQ(surface, 3);
  EXPECT_TRUE(top->GetUserPropFloat("Kelo_Matte_Alpha", alpha));
  // 0.25 has an exact binary form, so the float can be compared without a tolerance after its trip
  // through the user property.
  EXPECT_EQ(alpha, 0.25f);
  EXPECT_TRUE(top->GetUserPropString("note", note));
  EXPECT_EQ(note, "top ball");

  INode *lamp = scene->scene().GetINodeByName("lamp");
  EXPECT_EQ(lamp->GetTarget(), top);
  auto *light = static_cast<GenLight *>(lamp->GetObjectRef());
  EXPECT_EQ(light->Type(), SPOT_LGT);
  LightState state;
  // The evaluation calls take this interval by reference. It starts as the whole of time, and the
  // camera call further down uses it again; its final value is not checked.
  Interval valid = FOREVER;
  light->EvalLightState(0, valid, &state);
  EXPECT_FLOAT_EQ(state.intens, 2.0f);
  EXPECT_FLOAT_EQ(state.hotsize, 20.0f);
  EXPECT_FLOAT_EQ(state.fallsize, 30.0f);

  // The camera looks at its target, and is the view of the render.
  INode *eye = scene->scene().GetINodeByName("eye");
  EXPECT_EQ(scene->camera, eye);
  auto *camera = static_cast<GenCamera *>(eye->GetObjectRef());
  // The description never names a camera type: having a target is what makes this one a targeted
  // camera.
  EXPECT_EQ(camera->Type(), TARGETED_CAMERA);
  CameraState cs;
  camera->EvalCameraState(0, valid, &cs);
  // The field of view is given in degrees and held in radians, so 60 is expected as about 1.0472.
  EXPECT_NEAR(cs.fov, 60.0f * 3.14159265f / 180.0f, 1e-6f);
  // From (0, -100, 0) towards the box at (10, 0, 0).
  const Point3 view = -eye->GetNodeTM(0).GetRow(2);
  // A camera looks along its negative z axis, hence the negated row 2. The way from (0, -100, 0)
  // to (10, 0, 0) is (10, 100, 0), of length sqrt(100 + 10000), which makes the unit vector about
  // (0.0995, 0.995, 0).
  EXPECT_NEAR(view.x, 10.0f / std::sqrt(10100.0f), 1e-5f);
  EXPECT_NEAR(view.y, 100.0f / std::sqrt(10100.0f), 1e-5f);

  // Destroying the scene has to clear the host's root node and renderer, or the next test would
  // start with stale pointers. None of the node, material or object pointers taken above is used
  // past this point.
  scene.reset();
  EXPECT_EQ(core->GetRootNode(), nullptr);
  EXPECT_EQ(core->GetCurrentRenderer(), nullptr);
}

TEST_F(SceneReading, TheCameraIsTheDescriptionsNodeOfItsName) {
  // The host's root node is called "Scene Root" as well: a node of the description that has that
  // name is still the one rendered from, named or first in the list.
  for (const char *chosen : {"", R"("camera": "Scene Root", )"}) {
    // Both rounds run the same checks, so the trace tells which description a failure belongs to.
    SCOPED_TRACE(chosen);
    // The inserted text carries its own trailing comma, which keeps the JSON valid in both rounds.
    // The scene is a local of the loop body, so the first one is gone before the second is read.
    std::unique_ptr<LoadedScene> scene = read(std::string("{") + chosen + R"("nodes": [
      {"name": "box", "object": {"type": "box"}},
      {"name": "Scene Root", "camera": {}, "target": "box", "transform": {"position": [0, -50, 0]}}]})");
    ASSERT_NE(scene->camera, nullptr);
    // The names are equal, so only comparing the pointers can tell the description's node from the
    // host's root.
    EXPECT_NE(scene->camera, scene->scene().GetRootNode());
    EXPECT_STREQ(scene->camera->GetName(), "Scene Root");
    EXPECT_EQ(scene->camera->GetObjectRef()->SuperClassID(), CAMERA_CLASS_ID);
  }
}

// Read ahead, the first node of a file takes the mesh read ahead and the second reads the file
// again.
TEST_F(SceneReading, ReadsMeshesInlineAndFromObjFiles) {
  // An OBJ file counts its vertices from 1. The first face has four corners and is split into two
  // triangles, and the second is a triangle already, so five vertices and two face lines give a
  // mesh of three faces. The file also brings a normal and smoothing group 1, which the "smooth"
  // key of a node can override.
  kelotest::writeFile(folder / "roof.obj", "v 0 0 0\nv 1 0 0\nv 1 1 0\nv 0 1 0\nv 0.5 0.5 1\nvn 0 0 1\n"
                           "s 1\nf 1//1 2//1 3//1 4//1\nf 1//1 2//1 5//1\n");
  // The results must not depend on whether the files were read ahead, so the same checks run both
  // ways.
  for (bool ahead : {false, true}) {
    SCOPED_TRACE(ahead ? "read ahead" : "read in turn");
    auto scene = read(R"({
      "nodes": [
        {"name": "tri", "object": {"type": "mesh", "vertices": [[0, 0, 0], [1, 0, 0], [0, 1, 0]],
                                   "faces": [[0, 1, 2]], "uvs": [[0, 0], [1, 0], [0, 1]], "uvFaces": [[0, 1, 2]],
                                   "smooth": true}},
        {"name": "roof", "object": {"type": "mesh", "file": "roof.obj"}},
        {"name": "flat roof", "object": {"type": "mesh", "file": "roof.obj", "smooth": false}},
        {"name": "eye", "camera": {}}
      ]
    })", ahead);
    Mesh &tri = static_cast<TriObject *>(scene->scene().GetINodeByName("tri")->GetObjectRef())->GetMesh();
    EXPECT_EQ(tri.getNumFaces(), 1);
    // Smoothing groups are a bit mask: "smooth": true puts the face into the first group, which is
    // bit 0 and so the value 1.
    EXPECT_EQ(tri.faces[0].getSmGroup(), 1u);
    ASSERT_EQ(tri.getNumTVerts(), 3);
    EXPECT_EQ(tri.tVerts[1].x, 1.0f);
    // Map channel 1 is the one that holds the ordinary texture coordinates. The third corner of
    // the only face uses the third entry of "uvs", index 2.
    EXPECT_EQ(tri.mapFaces(1)[0].t[2], 2u);

    Mesh &roof = static_cast<TriObject *>(scene->scene().GetINodeByName("roof")->GetObjectRef())->GetMesh();
    EXPECT_EQ(roof.getNumFaces(), 3);
    EXPECT_EQ(roof.getNumVerts(), 5);
    ASSERT_NE(roof.GetSpecifiedNormals(), nullptr);
    // The normals keep a face list of their own, which has to match the triangles of the mesh and
    // not the two faces written in the file.
    EXPECT_EQ(roof.GetSpecifiedNormals()->GetNumFaces(), 3);
    // Index 2 is the triangle that comes after the two halves of the quad, so this shows that "s
    // 1" still holds for the later face.
    EXPECT_EQ(roof.faces[2].getSmGroup(), 1u);
    // An explicit choice replaces the file's normals and groups.
    Mesh &flat = static_cast<TriObject *>(scene->scene().GetINodeByName("flat roof")->GetObjectRef())->GetMesh();
    // The same file gave normals and groups to "roof", so nothing that belongs to that node's mesh
    // may be carried over to this one.
    EXPECT_EQ(flat.GetSpecifiedNormals(), nullptr);
    EXPECT_EQ(flat.faces[0].getSmGroup(), 0u);
    // The nodes keep the order of the description, so index 1 is "roof". The text names the file
    // as the description wrote it, without its folder, and counts faces after the quad is split.
    EXPECT_EQ(scene->nodes[1].content, "mesh from roof.obj, 3 faces");
  }
}

TEST_F(SceneReading, MaterialsMapsAndTheEnvironmentReferEachOther) {
  // A texture file for the map to name.
  BitmapInfo info((folder / "wood.png").c_str());
  // The size is small and no pixels are set, because the test needs a regular file of that name
  // and not any particular picture.
  info.SetWidth(2);
  info.SetHeight(2);
  info.SetType(BMM_TRUE_32);
  Bitmap *image = TheManager->Create(&info);
  ASSERT_EQ(image->OpenOutput(&info), BMMRES_SUCCESS);
  ASSERT_EQ(image->Write(&info), BMMRES_SUCCESS);
  image->DeleteThis();
  // "parts" refers to a material listed after it, and the environment to a map listed before the
  // maps themselves are, so references must resolve whatever the order. The two maps also show
  // that "Bitmaptexture" and "Bitmap" are both accepted as class names.
  auto scene = read(R"({
    "renderer": "Test Renderer",
    "environment": {"map": "sky"},
    "maps": {"wood": {"class": "Bitmaptexture", "params": {"fileName": "wood.png", "uTiling": 2}},
             "sky": {"class": "Bitmap", "params": {"fileName": "wood.png"}}},
    "materials": {
      "parts": {"class": "Multi/Sub-Object",
                "params": {"materialList": ["plain", {"class": "Standard", "name": "inline"}],
                           "materialIDList": [1, 2]}},
      "plain": {"class": "Standard", "params": {"diffuseMap": "wood", "opacity": 0.5}},
      "unused": {"class": "Standard"}
    },
    "settings": {"overrideMtl": "plain", "traceFile": "trace.txt", "turn": 45},
    "nodes": [{"name": "box", "object": {"type": "box"}, "material": "parts"}, {"name": "eye", "camera": {}}]
  })");
  // Only materials named in "materials" are counted: "unused" is among them although nothing
  // refers to it, and the one written inside "parts" is not.
  EXPECT_EQ(scene->materials.size(), 3u);
  EXPECT_EQ(scene->maps.size(), 2u);
  Mtl *parts = scene->materials.at("parts");
  ASSERT_EQ(parts->NumSubMtls(), 2);
  // The sub-material is the very object that the name stands for, not a copy, so a change to
  // "plain" would show in both places.
  EXPECT_EQ(parts->GetSubMtl(0), scene->materials.at("plain"));
  EXPECT_STREQ(parts->GetSubMtl(1)->GetName(), "inline");
  Texmap *wood = scene->maps.at("wood");
  // ID_DI is the slot for the diffuse map, which the description reaches through the parameter
  // "diffuseMap".
  EXPECT_EQ(scene->materials.at("plain")->GetSubTexmap(ID_DI), wood);
  EXPECT_EQ(GetCOREInterface()->GetEnvironmentMap(), scene->maps.at("sky"));
  EXPECT_EQ(scene->environmentMap, scene->maps.at("sky"));

  // Settings: a material by name, a file name from the description's folder (it need not exist:
  // renderers write such files), an angle in degrees.
  const std::vector<std::string> settings = {"overrideMtl", "traceFile", "turn"};
  EXPECT_EQ(scene->settings, settings);
  // A reference to a material is shown as the quoted name of that material.
  EXPECT_EQ(formatParam(findParam(*scene->renderer, "overrideMtl")), "\"plain\"");
  EXPECT_EQ(formatParam(findParam(*scene->renderer, "traceFile")), "\"" + (folder / "trace.txt") + "\"");
  // An angle is shown in degrees as the description gives it, while the parameter block holds
  // radians: 45 here and about 0.785 in the check below.
  EXPECT_EQ(formatParam(findParam(*scene->renderer, "turn")), "45");
  EXPECT_NEAR(findParam(*scene->renderer, "turn").block->GetFloat(findParam(*scene->renderer, "turn").def->ID),
              3.14159265f / 4.0f, 1e-6f);
  // The environment map is set on the host as well as in the scene, so it too has to be taken back
  // when the scene goes.
  scene.reset();
  EXPECT_EQ(GetCOREInterface()->GetEnvironmentMap(), nullptr);
}

// A texture that is not there yet is listed with the place that names it, inline or named, and
// is not among the files the description reads.
TEST_F(SceneReading, AMissingTextureIsListedNotRefused) {
  auto scene = read(R"({
    "renderer": "Test Renderer",
    "maps": {"wood": {"class": "Bitmap", "params": {"fileName": "maps/wood.png"}}},
    "materials": {"plain": {"class": "Standard", "params": {"diffuseMap": "wood"}},
                  "inline": {"class": "Standard",
                             "params": {"diffuseMap": {"class": "Bitmap", "params": {"fileName": "/gone/stone.png"}}}}},
    "nodes": [{"name": "box", "object": {"type": "box"}, "material": "plain"}, {"name": "eye", "camera": {}}]
  })");
  // Places begin with the path of the description, followed by the way through its keys.
  const std::string origin = folder / "scene.json";
  // An ASSERT and not an EXPECT, since the lines below index the list.
  ASSERT_EQ(scene->missingFiles.size(), 2u);
  // In the order read: the nodes' materials first.
  EXPECT_EQ(scene->missingFiles[0].path, folder / "maps/wood.png");
  // The place is where the file name is written, under "maps", although the map is reached through
  // the material of the box.
  EXPECT_EQ(scene->missingFiles[0].where, origin + ": /maps/wood/params/fileName");
  // An absolute path is kept as it is; only relative ones are joined to the description's folder.
  EXPECT_EQ(scene->missingFiles[1].path, "/gone/stone.png");
  EXPECT_EQ(scene->missingFiles[1].where, origin + ": /materials/inline/params/diffuseMap/params/fileName");
  EXPECT_EQ(scene->inputFiles, std::vector<std::string>{origin});
  // The texture is still built and keeps the full path, so the file can turn up later under the
  // name that the map holds.
  EXPECT_STREQ(static_cast<BitmapTex *>(scene->maps.at("wood"))->GetMapName(), (folder / "maps/wood.png").c_str());
}

TEST_F(SceneReading, SettingsFromTheCommandLineTakeTheSettingsType) {
  auto scene = read(R"({"renderer": "Test Renderer", "materials": {"red": {"class": "Standard"}},
                        "nodes": [{"name": "eye", "camera": {}}]})");
  // The last column is what formatParam gives back after the text has been set, so a row covers
  // both the parsing and the type that was stored. "enabled" is a true Boolean and shows "false",
  // while "preview" is an integer that also takes the words for on and off and shows 0 or 1.
  const struct {
    const char *name;
    const char *text;
    const char *shown;
  } good[] = {
      {"quality", "7", "7"},         {"gain", "0.5", "0.5"},           {"enabled", "off", "false"},
      {"enabled", "yes", "true"},    {"fill", "1,0,0.5", "[1, 0, 0.5]"}, {"turn", "90", "90"},
      {"overrideMtl", "red", "\"red\""}, {"message", "a b=c", "\"a b=c\""},
      {"preview", "on", "1"},        {"preview", "false", "0"},        {"preview", "1", "1"},
  };
  // The rows change one scene in turn, so a setting keeps the value of its last row. The check of
  // "fill" at the end of the test relies on this.
  for (const auto &c : good) {
    setSettingFromText(*scene, c.name, c.text, "--set");
    EXPECT_EQ(formatParam(findParam(*scene->renderer, c.name)), c.shown) << c.name;
  }
  // A relative file name from the command line starts from the current directory, whereas one
  // written in a description starts from that description's folder.
  setSettingFromText(*scene, "traceFile", "trace.txt", "--set");
  EXPECT_EQ(formatParam(findParam(*scene->renderer, "traceFile")),
            "\"" + (std::filesystem::current_path() / "trace.txt").string() + "\"");

  // Text that reads as a number is quoted back bare, as with 2.5, and other text in quotes, as
  // with "high". When one part of a value is at fault, its index comes before the reason: the
  // third number of "1,0,-1" is reported at /2.
  const struct {
    const char *name;
    const char *text;
    const char *message;
  } bad[] = {
      {"quality", "high", "expected an integer, got \"high\""},
      {"quality", "2.5", "expected an integer, got 2.5"},
      {"quality", "0", "expected an integer from 1 to 10, got 0"},
      {"gain", "3", "expected a number from 0 to 2, got 3"},
      {"enabled", "maybe", "expected true or false, got \"maybe\""},
      {"preview", "maybe", "expected an integer, got \"maybe\""},
      {"fill", "1,0", "expected a colour: an array of 3 numbers, got an array"},
      {"fill", "1,0,-1", "/2: expected a number from 0 to 3.4e+38, got -1"},
      {"overrideMtl", "blue", "the description names no material \"blue\""},
      {"qualty", "3", "the renderer \"Test Renderer\" has no setting \"qualty\"; did you mean \"quality\"?"},
  };
  for (const auto &c : bad) {
    // The caller supplies the origin, and the message must begin with exactly that text, so a user
    // sees which option was wrong.
    const std::string origin = std::string("--set ") + c.name + "=" + c.text;
    try {
      setSettingFromText(*scene, c.name, c.text, origin);
      // Reached only if the setting was accepted. It records the failure without ending the loop,
      // so the remaining rows still run.
      ADD_FAILURE() << origin;
    } catch (const InputError &e) {
      EXPECT_EQ(std::string(e.what()), origin + ": " + c.message);
    }
  }
  // The fill of the colour case that failed is as it was.
  EXPECT_EQ(formatParam(findParam(*scene->renderer, "fill")), "[1, 0, 0.5]");
}

// Float bounds (an earlier value, a parameter's range) do not hold the decimal numbers that
// name them: a value written as its bound is within the range all the same.
TEST_F(SceneReading, AValueWrittenAsItsBoundIsWithinTheRange) {
  // As a float, 45.3 becomes about 45.2999992, so the number as written would lie just above a
  // falloff used as its upper bound. 300.1 and 0.1 round the other way, to about 300.1000061 and
  // 0.1000000015, and would lie just below a lower bound. Together the pairs cover both
  // directions.
  auto scene = read(R"({
    "renderer": "Test Renderer",
    "nodes": [{"name": "spot", "light": {"type": "spot", "hotspot": 45.3, "falloff": 45.3,
                                          "farAttenuation": [300.1, 300.1]}},
              {"name": "eye", "camera": {"clip": [0.1, 0.1]}}]
  })");
  Interval valid = FOREVER;
  LightState light;
  static_cast<GenLight *>(scene->scene().GetINodeByName("spot")->GetObjectRef())->EvalLightState(0, valid, &light);
  // The stored floats must be identical, since both came from the same decimal number; a tolerance
  // would hide a bound that had been shifted.
  EXPECT_EQ(light.hotsize, light.fallsize);
  EXPECT_EQ(light.attenStart, light.attenEnd);
  CameraState camera;
  static_cast<GenCamera *>(scene->scene().GetINodeByName("eye")->GetObjectRef())->EvalCameraState(0, valid, &camera);
  EXPECT_EQ(camera.hither, camera.yon);
}

// Runs a table of bad descriptions and compares whole messages, so a change of wording, place or
// suggestion in the reader has to be matched here. Syntax and nesting faults also carry a line and
// column, while faults of meaning carry only the path through the keys.
TEST_F(SceneReading, FaultsNameThePlaceAndWhatWasExpected) {
  kelotest::writeFile(folder / "three.obj", "v 0 0 0\nv 1 0 0\nv 0 1 0\nf 1 2 9\n");
  // Opening a pipe for reading blocks until something opens it for writing. The reader therefore
  // has to look at the kind of file before it opens it, or the test would hang here and not fail.
  mkfifo((folder / "pipe.obj").c_str(), 0600);
  std::filesystem::create_directory(folder / "folder.obj");
  // The outer object is level 1 and the first array level 2, so the 64th bracket opens level 65.
  // Ten characters stand before the brackets, which puts that one at column 74.
  const std::string deep = "{\"nodes\": " + std::string(70, '[') + std::string(70, ']') + "}";
  std::string deepFault = "line 1, column 74, /nodes";
  // The first array is /nodes itself and each further one is element 0 of the one around it, so
  // the 64th array has 63 steps after /nodes.
  for (int i = 0; i < 63; ++i)
    deepFault += "/0";
  deepFault += ": objects and arrays nest deeper than 64 levels";
  // Each node a child of the one before: 1001 levels.
  std::string chain = R"({"nodes": [{"name": "n0"})";
  // n0 to n999 make a chain of 1000 nodes, which is still allowed; n1000 is the first to exceed
  // the limit, so the fault is expected at /nodes/1000/parent.
  for (int i = 1; i <= 1000; ++i)
    chain += R"(, {"name": "n)" + std::to_string(i) + R"(", "parent": "n)" + std::to_string(i - 1) + "\"}";
  chain += "]}";
  // Some rows point into deep, deepFault and chain through c_str(), so those strings must neither
  // change nor go away before the loop below has finished. In several rows the limit comes from
  // the description itself: the falloff of 40 bounds the hotspot, and the first frame 3 bounds the
  // last one.
  const struct {
    const char *description;
    // Written without the path of the description, which the loop puts in front, and with $DIR for
    // the folder, as faultOf returns it.
    const char *fault;
  } cases[] = {
      // Syntax and nesting.
      {R"({"nodes": [})", "line 1, column 12, /nodes/0: syntax error while parsing value - unexpected '}'; "
                          "expected '[', '{', or a literal"},
      {deep.c_str(), deepFault.c_str()},
      {"{\n  \"frames\": 1e999}", "line 2, column 17, /frames: number overflow parsing '1e999'"},
      {"{\"image\": {\"width\": 64},\n \"image\": {}}", "line 2, column 8, /image: the key is given twice in one object"},
      {R"({"nodes": [{"name": "ball"}, {"name": "ball\u0000lamp"}]})",
       "line 1, column 54, /nodes/1/name: a text holds a NUL character"},
      {R"({"materials": {"m\u0000": {}}})", "line 1, column 24, /materials: a key holds a NUL character"},
      {R"([1, 2])", "expected an object, got an array"},
      // Unknown keys, classes, parameters and settings.
      {R"({"rendrer": "Test Renderer"})", "/rendrer: unknown key; did you mean \"renderer\"?"},
      {R"({"renderer": "Fast Renderer"})",
       "/renderer: no renderer class of that name is loaded; did you mean \"Test Renderer\"?"},
      {R"({"renderer": "Slow"})", "/renderer: no renderer class of that name is loaded"},
      {R"({"materials": {"red": {"class": "Standart"}}})",
       "/materials/red/class: no material class of that name is loaded; did you mean \"Standard\"?"},
      {R"({"nodes": [{"name": "a", "object": {"type": "box"}, "material": {"class": "Standard", "params": {"difuse": [1, 0, 0]}}}]})",
       "/nodes/0/material/params/difuse: the class \"Standard\" has no parameter \"difuse\"; did you mean \"diffuse\"?"},
      {R"({"settings": {"qualty": 3}})",
       "/settings/qualty: the renderer \"Test Renderer\" has no setting \"qualty\"; did you mean \"quality\"?"},
      {R"({"nodes": [{"name": "a", "objekt": {"type": "box"}}]})", "/nodes/0/objekt: unknown key; did you mean \"object\"?"},
      {R"({"nodes": [{"name": "a", "light": {"type": "omni", "hotspot": 20}}]})",
       "/nodes/0/light/hotspot: unknown key; expected \"type\", \"color\", \"intensity\", \"decay\", \"decayRadius\", "
       "\"on\", \"affectDiffuse\", \"affectSpecular\", \"nearAttenuation\", \"farAttenuation\" or \"shadowType\""},
      // Wrong types.
      {R"({"nodes": [{"name": "a", "object": {"type": "box"}, "material": {"class": "Standard", "params": {"diffuse": "red"}}}]})",
       "/nodes/0/material/params/diffuse: expected a colour: an array of 3 numbers, got \"red\""},
      {R"({"settings": {"enabled": 1}})", "/settings/enabled: expected true or false, got 1"},
      {R"({"image": {"width": 64.5}})", "/image/width: expected an integer, got 64.5"},
      {R"({"nodes": [{"name": "a", "light": {"type": "sun"}}]})",
       "/nodes/0/light/type: expected \"omni\", \"spot\" or \"direct\", got \"sun\""},
      {R"({"nodes": [{"name": "a", "object": {"type": "box"}, "material": 7}]})",
       "/nodes/0/material: expected the name of a material or an object that describes one, got 7"},
      {R"({"nodes": {"a": {}}})", "/nodes: expected an array, got an object"},
      {R"({"nodes": [{"name": "a", "userProps": {"note": "two\nlines"}}]})",
       "/nodes/0/userProps/note: expected true, false, a number or text on one line, got \"two\\nlines\""},
      // Values out of range.
      {R"({"materials": {"m": {"class": "Standard", "params": {"opacity": 2}}}})",
       "/materials/m/params/opacity: expected a number from 0 to 1, got 2"},
      {R"({"settings": {"quality": 11}})", "/settings/quality: expected an integer from 1 to 10, got 11"},
      {R"({"frames": [3, 1]})", "/frames/1: expected an integer from 3 to 1000000, got 1"},
      {R"({"image": {"width": 50000, "height": 50000}})", "/image: the image has more than 67108864 pixels"},
      {R"({"image": {"bits": 12}})", "/image/bits: expected 8, 16 or 32, got 12"},
      {R"({"nodes": [{"name": "a", "object": {"type": "sphere", "segments": 2}}]})",
       "/nodes/0/object/segments: expected an integer from 4 to 1000, got 2"},
      {R"({"nodes": [{"name": "a", "light": {"type": "spot", "hotspot": 50, "falloff": 40}}]})",
       "/nodes/0/light/hotspot: expected a number from 0.001 to 40, got 50"},
      {R"({"nodes": [{"name": "a", "object": {"type": "mesh", "vertices": [[0, 0, 0], [1, 0, 0], [0, 1, 0]], "faces": [[0, 1, 3]]}}]})",
       "/nodes/0/object/faces/0/2: expected an integer from 0 to 2, got 3"},
      {R"({"nodes": [{"name": "a", "object": {"type": "box"}, "transform": {"scale": [1, 0, 1]}}]})",
       "/nodes/0/transform/scale: expected a scale without zero factors, got an array"},
      // Missing and unreadable files: only regular files are opened, and only for reading. A
      // missing texture is no fault.
      {R"({"maps": {"wood": {"class": "Bitmap", "params": {"fileName": "folder.obj"}}}})",
       "/maps/wood/params/fileName: expected a regular file: $DIR/folder.obj"},
      {R"({"nodes": [{"name": "a", "object": {"type": "mesh", "file": "none.obj"}}]})",
       "/nodes/0/object/file: missing file $DIR/none.obj"},
      {R"({"nodes": [{"name": "a", "object": {"type": "mesh", "file": "pipe.obj"}}]})",
       "/nodes/0/object/file: expected a regular file: $DIR/pipe.obj"},
      {R"({"nodes": [{"name": "a", "object": {"type": "mesh", "file": "folder.obj"}}]})",
       "/nodes/0/object/file: expected a regular file: $DIR/folder.obj"},
      {R"({"nodes": [{"name": "a", "object": {"type": "mesh", "file": "three.obj"}}]})",
       "/nodes/0/object/file: $DIR/three.obj: line 4: a face names vertex 9 of 3"},
      // Names and references.
      {R"({"nodes": [{"name": "a"}, {"name": "a"}]})", "/nodes/1/name: a node of that name is listed already at "
                                                       "$DIR/scene.json: /nodes/0"},
      {R"({"nodes": [{"name": "b", "parent": "a"}, {"name": "a"}]})",
       "/nodes/0/parent: a parent must be listed before its children"},
      {R"({"nodes": [{"name": "ball"}, {"name": "eye", "camera": {}, "target": "bal"}]})",
       "/nodes/1/target: no node is named \"bal\"; did you mean \"ball\"?"},
      // The host evaluates transforms through parents and targets: no loops, no endless chains.
      {R"({"nodes": [{"name": "a", "target": "b"}, {"name": "b", "parent": "a"}]})",
       "/nodes/1/parent: the node's parents and targets lead back to it"},
      {R"({"nodes": [{"name": "a", "target": "b"}, {"name": "b", "target": "a"}]})",
       "/nodes/1/target: the node's parents and targets lead back to it"},
      {R"({"nodes": [{"name": "a", "target": "a"}]})", "/nodes/0/target: expected the name of another node, got \"a\""},
      {chain.c_str(), "/nodes/1000/parent: parents and targets chain more than 1000 nodes"},
      {R"({"nodes": [{"name": "a", "light": {"type": "omni"}, "material": "m"}]})",
       "/nodes/0/material: only nodes with an \"object\" take a material"},
      {R"({"nodes": [{"name": "a", "object": {"type": "box"}, "camera": {}}]})",
       "/nodes/0/camera: a node holds one of \"object\", \"light\" and \"camera\"; this one has \"object\" already"},
      {R"({"nodes": [{"name": "a", "object": {"type": "box"}, "material": "red"}]})",
       "/nodes/0/material: no material is named \"red\" in \"materials\""},
      {R"({"materials": {"loop": {"class": "Multi/Sub-Object", "params": {"materialList": ["loop"]}}}})",
       "/materials/loop/params/materialList/0: the material \"loop\" contains itself"},
      {R"({"camera": "a", "nodes": [{"name": "a", "object": {"type": "box"}}]})",
       "/camera: the node holds no camera or light to render from"},
      {R"({"nodes": [{"name": "a", "object": {"type": "box"}}]})", "no camera to render from: add a node with a \"camera\""},
  };
  for (const auto &c : cases) {
    const std::string fault = faultOf(c.description);
    const std::string expected = std::string("$DIR/scene.json: ") + c.fault;
    EXPECT_EQ(fault, expected) << c.description;
    // Reading ahead may meet a broken file earlier than reading in turn does, yet the user must
    // get the same message, so the two texts are compared with each other.
    EXPECT_EQ(faultOf(c.description, true), fault) << "read ahead: " << c.description;
    // Nothing of a refused scene stays with the host.
    EXPECT_EQ(GetCOREInterface()->GetRootNode(), nullptr);
    EXPECT_EQ(GetCOREInterface()->GetCurrentRenderer(), nullptr);
  }
}

} // namespace

namespace {

// Looks up channel k of the container, and gives null if the container does not have it. The cast
// is not checked, so T must be the type that belongs to that channel; BaseInterface will do where
// a test only asks whether the channel is there.
template <class T> T *particleChannel(ParticleContainer &container, int k) {
  return static_cast<T *>(container.GetInterface(ParticleChannelID(k)));
}

// The first particle gives position, speed and spin, the second only a material index, so the
// channels that exist are those that at least one particle needs. The second system has no
// particles and no shape, to show what is left out then.
TEST_F(SceneReading, ParticleSystemsCarryTheChannelsThatTheirParticlesGive) {
  auto scene = read(R"({
    "renderer": "Test Renderer",
    "materials": {"red": {"class": "Standard"}},
    "nodes": [
      {"name": "sparks", "object": {"type": "particles", "shape": {"type": "box"}, "material": "red",
       "particles": [{"position": [1, 2, 3], "speed": [4800, 0, 0], "spin": {"axis": [0, 1, 0], "angle": 4800}},
                     {"materialIndex": 2}]}},
      {"name": "empty", "object": {"type": "particles"}},
      {"name": "camera", "camera": {}}
    ]
  })");
  Object *object = scene->scene().GetINodeByName("sparks")->GetObjectRef();
  auto *system = static_cast<IParticleSystem *>(object->GetInterface(PARTICLE_SYSTEM_INTERFACE));
  ASSERT_NE(system, nullptr);
  EXPECT_EQ(system->GetMaterial(), scene->materials["red"]);
  // There is no container before the first UpdateParticles, so callers have to update the system
  // before they ask for its channels.
  EXPECT_EQ(system->GetParticleContainer(), nullptr);
  // The time is in ticks, of which a second has 4800.
  system->UpdateParticles(10);
  ParticleContainer *particles = system->GetParticleContainer();
  ASSERT_NE(particles, nullptr);
  ASSERT_NE(particleChannel<IParticleAmountChannel>(*particles, PARTICLE_AMOUNT), nullptr);
  EXPECT_EQ(particleChannel<IParticleAmountChannel>(*particles, PARTICLE_AMOUNT)->Count(), 2);
  // Speeds and spins per tick; positions moved on by 10 ticks; a particle without a key takes
  // the channel's default.
  auto *position = particleChannel<IParticleValueChannel<Point3>>(*particles, PARTICLE_POSITION);
  ASSERT_NE(position, nullptr);
  // A speed of 4800 units a second is 1 unit a tick, so after 10 ticks x has gone from 1 to 11
  // while y and z stay.
  EXPECT_EQ(position->GetValue(0), Point3(11.0f, 2.0f, 3.0f));
  EXPECT_EQ(position->GetValue(1), Point3(0.0f, 0.0f, 0.0f));
  auto *spin = particleChannel<IParticleValueChannel<AngAxis>>(*particles, PARTICLE_SPIN);
  ASSERT_NE(spin, nullptr);
  // 4800 degrees a second is 1 degree a tick, held in radians as about 0.01745.
  EXPECT_NEAR(spin->GetValue(0).angle, 3.14159265f / 180.0f, 1e-7f);
  EXPECT_EQ(spin->GetValue(0).axis, Point3(0.0f, 1.0f, 0.0f));
  EXPECT_EQ(spin->GetValue(1).angle, 0.0f);
  auto *mtlIndex = particleChannel<IParticleValueChannel<int>>(*particles, PARTICLE_MTLINDEX);
  ASSERT_NE(mtlIndex, nullptr);
  // The default of -1 stands for no index of its own, which keeps it apart from the valid index 0.
  EXPECT_EQ(mtlIndex->GetValue(0), -1);
  EXPECT_EQ(mtlIndex->GetValue(1), 2);
  auto *shape = particleChannel<IParticleValueChannel<Mesh *>>(*particles, PARTICLE_SHAPE);
  ASSERT_NE(shape, nullptr);
  ASSERT_NE(shape->GetValue(1), nullptr);
  // The shape belongs to the system, so the second particle has it too although its entry says
  // nothing of a shape. A box has six sides of two triangles each.
  EXPECT_EQ(shape->GetValue(1)->getNumFaces(), 12);
  // Neither particle gives a rotation or a scale, so these channels are absent and not filled with
  // defaults.
  EXPECT_EQ(particleChannel<BaseInterface>(*particles, PARTICLE_ORIENTATION), nullptr);
  EXPECT_EQ(particleChannel<BaseInterface>(*particles, PARTICLE_SCALE), nullptr);

  // Without a particle list there is no amount, and without a shape no shape channel.
  auto *empty = static_cast<IParticleSystem *>(
      scene->scene().GetINodeByName("empty")->GetObjectRef()->GetInterface(PARTICLE_SYSTEM_INTERFACE));
  empty->UpdateParticles(0);
  // The container itself exists after an update even if there is nothing to put into it, so a
  // reader has to test the channels and not only the container.
  ASSERT_NE(empty->GetParticleContainer(), nullptr);
  EXPECT_EQ(particleChannel<BaseInterface>(*empty->GetParticleContainer(), PARTICLE_AMOUNT), nullptr);
  EXPECT_EQ(particleChannel<BaseInterface>(*empty->GetParticleContainer(), PARTICLE_SHAPE), nullptr);
}

// Only the place is compared here, not the reason. For a spin without an angle, the place is the
// spin as a whole, since there is no key to point at.
TEST_F(SceneReading, ParticleSystemFaultsNameTheirPlace) {
  const struct {
    const char *object;
    const char *place;
  } cases[] = {
      {R"({"type": "particles", "shape": {"type": "particles"}})", "/nodes/0/object/shape/type"},
      {R"({"type": "particles", "particles": [{"materialIndex": 65536}]})",
       "/nodes/0/object/particles/0/materialIndex"},
      {R"({"type": "particles", "particles": [{"colour": [1, 0, 0]}]})", "/nodes/0/object/particles/0/colour"},
      {R"({"type": "particles", "particles": [{"spin": {"axis": [0, 0, 1]}}]})", "/nodes/0/object/particles/0/spin"},
      {R"({"type": "particles", "particles": {"position": [0, 0, 0]}})", "/nodes/0/object/particles"},
  };
  for (const auto &c : cases) {
    // The object is wrapped in a description with one node and no camera. The fault in the object
    // has to be the one reported, as the place checked below lies inside it.
    const std::string fault = faultOf(std::string(R"({"nodes": [{"name": "a", "object": )") + c.object + "}]}");
    // The colon closes the place. Without it, "/nodes/0/object/particles" would also match a fault
    // found deeper, such as one at "/nodes/0/object/particles/0/colour".
    EXPECT_NE(fault.find(std::string(c.place) + ":"), std::string::npos) << fault;
  }
}

} // namespace
