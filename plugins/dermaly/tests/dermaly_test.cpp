// dermaly as the host meets it: loaded from the plug-in folder with dlopen, its material made
// through the class descriptor and driven through the native material interface, and the kelo
// program rendering scenes whose expected colours follow from the material's layers and the light.
#include "geometry/krendermtl.h"
#include "host/bitmap.h"
#include "host/classdesc.h"
#include "host/coreinterface.h"
#include "host/dlldir.h"
#include "host/mtl.h"
#include "host/paramblock.h"
#include "host/paramblockdesc.h"
#include "host/paramdlg.h"
#include "host/remapdir.h"
#include "host/rollupwindow.h"
#include "kelotestsupport.h"
#include "renderedimage.h"
#include "sobrane/bruteforceirradiancemap.h"
#include "sobrane/irradiancemapowner.h"
#include "sobrane/kelocontext.h"
#include "sobrane/kelorenderer.h"
#include "testing/tempfolder.h"

#include <dlfcn.h>
#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

const std::string pluginFolder = KELO_TEST_PLUGIN_FOLDER;
const std::string dermalyPath = pluginFolder + "/dermaly.so";

// Keeps the map owners that materials register.
class RecordingRenderer : public KUtils::KeloRenderer {
public:
  std::vector<KUtils::IrradianceMapOwner *> owners;

  int registerIrradianceMap(KUtils::IrradianceMapOwner *owner) override {
    owners.push_back(owner);
    return static_cast<int>(owners.size()) + 6;
  }
  KUtils::KeloThreadData *getThreadData(int) override { return nullptr; }
  void shadeAtmosphere(KUtils::KeloContext &) override {}
  void shadeBackground(KUtils::KeloContext &) override {}
  double getTimeInFrames(double ticks) override { return ticks / 160.0; }
};

class DermalyPlugin : public ::testing::Test {
protected:
  DllDir &dlls() { return GetCOREInterface()->GetDllDir(); }
  void SetUp() override { ASSERT_TRUE(dlls().LoadDll(dermalyPath.c_str())); }
  void TearDown() override { dlls().UnloadAllDlls(); }
  ClassDesc2 *sssClass() { return dlls()[0][0]; }
};

TEST_F(DermalyPlugin, TheModuleRegistersOneMaterialClass) {
  const DllDesc &dll = dlls()[0];
  EXPECT_EQ(dll.Description(), "KeloFastSSS plugin");
  EXPECT_EQ(dll.Version(), 0x23281500u);
  ASSERT_EQ(dll.NumberOfClasses(), 1);
  const auto classDesc = reinterpret_cast<ClassDesc2 *(*)(int)>(dlsym(dll.handle(), "LibClassDesc"));
  EXPECT_EQ(classDesc(1), nullptr);
  const auto dllMain = reinterpret_cast<BOOL (*)(HINSTANCE, DWORD, LPVOID)>(dlsym(dll.handle(), "DllMain"));
  EXPECT_TRUE(dllMain(static_cast<HINSTANCE>(dll.handle()), DLL_PROCESS_ATTACH, nullptr));

  ClassDesc2 *cd = sssClass();
  EXPECT_STREQ(cd->ClassName(), "KeloFastSSS");
  EXPECT_STREQ(cd->InternalName(), "SkeletonTexmap");
  EXPECT_STREQ(cd->Category(), "");
  EXPECT_EQ(cd->SuperClassID(), MATERIAL_CLASS_ID);
  EXPECT_EQ(cd->ClassID(), Class_ID(0x5c007c6f, 0x10cd7b63));
  EXPECT_TRUE(cd->IsPublic());
  EXPECT_EQ(cd->HInstance(), static_cast<HINSTANCE>(dll.handle()));
}

TEST_F(DermalyPlugin, TheBlockHandsOutControlIdentifiersInTableOrderFrom100) {
  ParamBlockDesc2 *block = sssClass()->GetParamBlockDesc(0);
  ASSERT_NE(block, nullptr);
  EXPECT_STREQ(block->int_name, "SkeletonTexmap parameters");
  ASSERT_EQ(block->Count(), 28);
  struct Row {
    const char *name;
    std::vector<int> controls;
  };
  const Row rows[] = {{"prepass_rate", {100, 101}},        {"interpolation_samples", {102, 103}},
                      {"shallow_color", {108}},            {"backscatter_depth", {112, 113}},
                      {"color_multiplier", {}},            {"shallow_texmap", {117}},
                      {"shallow_texmap_on", {118}},        {"back_texmap_multiplier", {127, 128}},
                      {"algorithm", {}}};
  for (const Row &row : rows) {
    const ParamDef *def = nullptr;
    for (int i = 0; i < block->Count(); ++i)
      if (std::string(block->paramDefAt(i).int_name) == row.name) def = &block->paramDefAt(i);
    ASSERT_NE(def, nullptr) << row.name;
    ASSERT_EQ(def->ctrl_count, static_cast<int>(row.controls.size())) << row.name;
    for (size_t i = 0; i < row.controls.size(); ++i) EXPECT_EQ(def->ctrl_IDs[i], row.controls[i]) << row.name;
    // The rollout names each parameter by its internal name.
    EXPECT_NE(def->flags & P_COMPUTED_NAME, 0) << row.name;
  }
  EXPECT_EQ(block->paramDefAt(0).ID, 20);
  EXPECT_EQ(block->paramDefAt(27).ID, 18);
}

TEST_F(DermalyPlugin, TheMaterialAnswersTheNativeInterfaceAndItsSubMaps) {
  auto *mtl = static_cast<Mtl *>(sssClass()->Create(FALSE));
  ASSERT_NE(mtl, nullptr);
  EXPECT_NE(mtl->GetInterface(KUtils::KRenderMtlInterfaceId), nullptr);
  EXPECT_EQ(mtl->GetInterface(0x2f96f73), static_cast<void *>(mtl));
  EXPECT_EQ(mtl->GetInterface(0x66b073ea), static_cast<void *>(mtl));
  EXPECT_EQ(mtl->NumSubTexmaps(), 4);
  const char *slots[] = {"Bump", "Shallow color", "Deep color", "Back color"};
  for (int i = 0; i < 4; ++i) EXPECT_EQ(mtl->GetSubTexmapSlotName(i), slots[i]);
  EXPECT_EQ(mtl->SubAnimName(0), "Params");
  IParamBlock2 *block = mtl->GetParamBlock(0);
  ASSERT_NE(block, nullptr);
  EXPECT_EQ(block->GetInt(18), 1);
  EXPECT_EQ(block->GetInt(27), 128);
  EXPECT_FLOAT_EQ(block->GetFloat(5), 30.0f);
  mtl->DeleteThis();
}

// A clone has its own copy of the block; like any material outside a render, it hands out no
// shader until render begin has made its free lists.
TEST_F(DermalyPlugin, AClonesBlockIsACopyAndItHasNoShadersBeforeRenderBegin) {
  auto *mtl = static_cast<Mtl *>(sssClass()->Create(FALSE));
  mtl->GetParamBlock(0)->SetValue(0, 0, 7.5f);
  RemapDir remap;
  auto *copy = static_cast<Mtl *>(mtl->Clone(remap));
  ASSERT_NE(copy, nullptr);
  EXPECT_EQ(copy->ClassID(), mtl->ClassID());
  ASSERT_NE(copy->GetParamBlock(0), nullptr);
  EXPECT_NE(copy->GetParamBlock(0), mtl->GetParamBlock(0));
  EXPECT_FLOAT_EQ(copy->GetParamBlock(0)->GetFloat(0), 7.5f);
  KUtils::KeloContext context;
  auto *native = static_cast<KUtils::KRenderMtl *>(copy->GetInterface(KUtils::KRenderMtlInterfaceId));
  EXPECT_EQ(native->getBSDF(context, false), nullptr);
  copy->DeleteThis();
  mtl->DeleteThis();
}

// The material editor shows one rollout generated from the block, whose controls carry the
// identifiers handed out from 100; the dialog follows the material it is given and goes with
// its page.
TEST_F(DermalyPlugin, TheEditorRolloutIsGeneratedFromTheBlock) {
  auto *mtl = static_cast<Mtl *>(sssClass()->Create(FALSE));
  auto *other = static_cast<Mtl *>(sssClass()->Create(FALSE));
  HWND editorWindow = CreateWindowExA(0, "STATIC", "editor", 0, 0, 0, 1, 1, nullptr, nullptr, nullptr, nullptr);
  HeadlessMtlParams editor;
  ParamDlg *dialog = mtl->CreateParamDlg(editorWindow, &editor);
  ASSERT_NE(dialog, nullptr);
  ASSERT_EQ(editor.rollup().GetNumPanels(), 1);
  HWND page = editor.GetIRollup()->GetPanelDlg(0);
  EXPECT_EQ(editor.rollup().pageTitle(page), "KeloFastSSS Parameters");
  for (int id : {100, 101, 108, 117, 118, 127, 128}) EXPECT_NE(GetDlgItem(page, id), nullptr) << id;
  EXPECT_EQ(GetDlgItem(page, 129), nullptr);
  EXPECT_EQ(dialog->GetThing(), mtl);
  dialog->SetThing(other);
  EXPECT_EQ(dialog->GetThing(), other);
  EXPECT_EQ(mtl->GetParamBlock(0)->GetMap(), nullptr);
  EXPECT_NE(other->GetParamBlock(0)->GetMap(), nullptr);
  dialog->DeleteThis();
  EXPECT_EQ(editor.rollup().GetNumPanels(), 0);
  DestroyWindow(editorWindow);
  other->DeleteThis();
  mtl->DeleteThis();
}

// Algorithm 1 ("Fast") registers both owners at render begin; their maps come from the core's
// factory with the block's interpolation samples and prepass rate. Algorithm 0 registers none.
TEST_F(DermalyPlugin, FastRegistersTwoIrradianceMapsAndNaiveNone) {
  for (int algorithm : {1, 0}) {
    auto *mtl = static_cast<Mtl *>(sssClass()->Create(FALSE));
    IParamBlock2 *block = mtl->GetParamBlock(0);
    block->SetValue(18, 0, algorithm);
    block->SetValue(27, 0, 77);
    block->SetValue(20, 0, -3);
    Interval valid = FOREVER;
    mtl->Update(0, valid);
    RecordingRenderer renderer;
    auto *native = static_cast<KUtils::KRenderMtl *>(mtl->GetInterface(KUtils::KRenderMtlInterfaceId));
    native->renderBegin(0, &renderer);
    if (algorithm == 0) {
      EXPECT_TRUE(renderer.owners.empty());
    } else {
      ASSERT_EQ(renderer.owners.size(), 2u);
      EXPECT_NE(renderer.owners[0], renderer.owners[1]);
      KUtils::IrradianceMap *map = renderer.owners[0]->newMap();
      auto *made = dynamic_cast<KUtils::BruteForceIrradianceMap *>(map);
      ASSERT_NE(made, nullptr);
      EXPECT_EQ(made->params.interpSamples, 77);
      EXPECT_EQ(made->params.minRate, -3);
      EXPECT_EQ(made->params.maxRate, -3);
      EXPECT_EQ(made->params.lookupType, 4);
      EXPECT_EQ(made->params.param21, 1);
      KUtils::IrradianceMapBuildRecord record{map};
      renderer.owners[0]->buildMap(record);
      EXPECT_EQ(made->lastBuildFlags, 0x7fff);
      renderer.owners[0]->deleteMap(map);
    }
    native->renderEnd(&renderer);
    mtl->DeleteThis();
  }
}

// A slab seen from above through a narrow camera, so that every camera ray meets it nearly square
// on, its top lit straight on by a direct light of intensity 1. bottomLight lights it from below
// instead.
std::string slabScene(const std::string &params, float height, bool bottomLight = false) {
  const std::string light = bottomLight ? "-500" : "500";
  return R"({
    "image": {"width": 8, "height": 8, "bits": 32},
    "environment": {"background": [0, 0, 0], "ambient": [0, 0, 0]},
    "settings": {"filter_on": false, "imageSampler_type": 0, "gi_on": false},
    "nodes": [
      {"name": "slab", "object": {"type": "box", "length": 400, "width": 400, "height": )" +
         std::to_string(height) + R"(},
       "material": {"class": "KeloFastSSS", "params": )" + params + R"(}},
      {"name": "key", "light": {"type": "direct", "intensity": 1, "hotspot": 1000, "falloff": 1001},
       "transform": {"position": [0, 0, )" + light + R"(]}, "target": "slab"},
      {"name": "camera", "camera": {"fov": 2}, "transform": {"position": [0, 0, 300]}, "target": "slab"}
    ]
  })";
}

// Renders the scene and answers the mean colour of its pixels.
BMM_Color_fl renderSlab(const TempFolder &folder, const std::string &scene) {
  kelotest::writeFile(folder / "scene.json", scene);
  const kelotest::ProgramRun run = kelotest::runProgram(
      {"render", "scene.json", "-o", "out.exr", "--plugins", pluginFolder, "--threads", "2"}, folder);
  EXPECT_EQ(run.status, 0) << run.err;
  const kelotest::RenderedImage image = kelotest::loadRenderedImage(folder / "out.exr");
  EXPECT_GT(image.width, 0);
  BMM_Color_fl sum(0.0f, 0.0f, 0.0f, 0.0f);
  for (const BMM_Color_fl &p : image.pixels) {
    sum.r += p.r;
    sum.g += p.g;
    sum.b += p.b;
  }
  const float n = image.pixels.empty() ? 1.0f : static_cast<float>(image.pixels.size());
  return BMM_Color_fl(sum.r / n, sum.g / n, sum.b / n, 1.0f);
}

struct LitCase {
  const char *what;
  std::string params;
  float r, g, b;  // expected, irradiance 1
  // "Naive" picks a layer per traced sample with probability by the layers' mean: for grey layers
  // every sample carries the whole, for coloured ones the mean of 64 samples is near it.
  float naiveTolerance;
};

// Light that enters a uniformly lit slab leaves it where it entered on average: the top shows
// shallow + deep seen through shallow, times cos^(1 - r) (2 - r) / 2, whichever algorithm runs.
// With a white shallow layer and roughness 0 all the light comes back (a white furnace), and
// no colour of at most 1 returns more than arrived.
TEST(DermalyRender, AUniformlyLitSlabReturnsItsLayerColoursWithBothAlgorithms) {
  TempFolder folder{"dermaly"};
  const std::vector<LitCase> cases = {
      {"white shallow layer", R"({"shallow_color": [1, 1, 1], "diffuse_roughness": 0})", 1.0f, 1.0f, 1.0f, 1e-4f},
      {"grey over red", R"({"shallow_color": [0.3, 0.3, 0.3], "deep_color": [0.5, 0.0, 0.0], "diffuse_roughness": 0})",
       0.3f + 0.5f * 0.7f, 0.3f, 0.3f, 0.02f},
      {"rough grey", R"({"shallow_color": [0.5, 0.5, 0.5], "deep_color": [0, 0, 0]})", 0.5f * 0.875f,
       0.5f * 0.875f, 0.5f * 0.875f, 1e-4f},
      {"black layers", R"({"shallow_color": [0, 0, 0], "deep_color": [0, 0, 0]})", 0.0f, 0.0f, 0.0f, 1e-6f},
      {"colour multiplier 2",
       R"({"shallow_color": [0.5, 0.5, 0.5], "deep_color": [0, 0, 0], "color_multiplier": 2, "diffuse_roughness": 0})",
       0.25f, 0.25f, 0.25f, 1e-4f},
  };
  for (const LitCase &c : cases)
    for (const char *algorithm : {"0", "1"}) {
      std::string params = c.params;
      params.insert(1, std::string("\"algorithm\": ") + algorithm + ", ");
      const BMM_Color_fl p = renderSlab(folder, slabScene(params, 50.0f));
      const float tolerance = algorithm[0] == '0' ? c.naiveTolerance : 1e-4f;
      EXPECT_NEAR(p.r, c.r, tolerance) << c.what << ", algorithm " << algorithm;
      EXPECT_NEAR(p.g, c.g, tolerance) << c.what << ", algorithm " << algorithm;
      EXPECT_NEAR(p.b, c.b, tolerance) << c.what << ", algorithm " << algorithm;
    }
}

// Lit from below, the top shows the back layer (back colour through the shallow layer) fading
// linearly with the thickness to black at the back-scatter depth: a thin slab lets more through
// than a thick one. "Naive" traces no light through the object, so the top stays black.
TEST(DermalyRender, ABacklitSlabTransmitsLessTheThickerItIs) {
  TempFolder folder{"dermaly"};
  const std::string layers =
      R"("shallow_color": [0.5, 0.5, 0.5], "deep_color": [0, 0, 0], "back_color": [1, 1, 1],
         "backscatter_depth": 40, "diffuse_roughness": 0)";
  const struct {
    float height, expected;
  } cases[] = {{10.0f, 0.5f * 0.75f}, {30.0f, 0.5f * 0.25f}, {50.0f, 0.0f}};
  for (const auto &c : cases) {
    const BMM_Color_fl fast = renderSlab(folder, slabScene("{" + layers + "}", c.height, true));
    EXPECT_NEAR(fast.r, c.expected, 1e-4) << "height " << c.height;
    EXPECT_NEAR(fast.b, c.expected, 1e-4) << "height " << c.height;
    const BMM_Color_fl naive = renderSlab(folder, slabScene(R"({"algorithm": 0, )" + layers + "}", c.height, true));
    EXPECT_NEAR(naive.r, 0.0f, 1e-6) << "height " << c.height;
  }
}

// "Naive" lights the points where its sample rays leave the slab, within the shallow radius of the
// shading point; bias moves them towards it (above 0) or away (below). Beside the sharp edge of a
// light's beam only samples that reach into the beam carry light, so the more the bias draws them
// in, the darker the unlit side next to the edge.
TEST(DermalyRender, NaiveBiasDrawsTheScatteredLightTowardsTheShadingPoint) {
  TempFolder folder{"dermaly"};
  auto scene = [](const char *bias) {
    return std::string(R"({
      "image": {"width": 4, "height": 4, "bits": 32},
      "environment": {"background": [0, 0, 0], "ambient": [0, 0, 0]},
      "settings": {"filter_on": false, "imageSampler_type": 0, "gi_on": false},
      "nodes": [
        {"name": "slab", "object": {"type": "box", "length": 400, "width": 400, "height": 50},
         "material": {"class": "KeloFastSSS", "params": {"algorithm": 0, "shallow_color": [0.5, 0.5, 0.5],
                      "deep_color": [0, 0, 0], "shallow_radius": 10, "deep_radius": 10, "bias": )") +
           bias + R"(}}},
        {"name": "beam", "light": {"type": "direct", "intensity": 1, "hotspot": 99.9, "falloff": 100},
         "transform": {"position": [0, 0, 500]}, "target": "slab"},
        {"name": "spot", "transform": {"position": [103, 0, 50]}},
        {"name": "camera", "camera": {"fov": 0.5}, "transform": {"position": [103, 0, 300]}, "target": "spot"}
      ]
    })";
  };
  const float drawnOut = renderSlab(folder, scene("-1")).r;
  const float even = renderSlab(folder, scene("0")).r;
  const float drawnIn = renderSlab(folder, scene("1")).r;
  EXPECT_GT(drawnIn, 0.0f);
  EXPECT_LT(drawnIn, even);
  EXPECT_LT(even, drawnOut);
  EXPECT_LT(drawnOut, 0.5f);
}

// Writes a 2 x 2 EXR image of one opaque colour.
void writeTexture(const std::string &path, float value) {
  BitmapInfo info(path.c_str());
  info.SetWidth(2);
  info.SetHeight(2);
  Bitmap *bitmap = TheManager->Create(&info);
  ASSERT_NE(bitmap, nullptr);
  const BMM_Color_fl row[2] = {BMM_Color_fl(value, value, value, 1.0f), BMM_Color_fl(value, value, value, 1.0f)};
  for (int y = 0; y < 2; ++y) bitmap->PutPixels(0, y, 2, row);
  ASSERT_EQ(bitmap->OpenOutput(&info), BMMRES_SUCCESS);
  ASSERT_EQ(bitmap->Write(&info), BMMRES_SUCCESS);
  bitmap->Close(&info);
  bitmap->DeleteThis();
}

// A layer's map replaces its colour by the map's amount (the multiplier in percent): the map's
// colour times the amount plus the colour times what the map's opacity leaves. A multiplier of 0
// switches the map off, as does its switch.
TEST(DermalyRender, LayerMapsBlendByTheirMultiplier) {
  TempFolder folder{"dermaly"};
  writeTexture(folder / "white.exr", 1.0f);
  const struct {
    const char *multiplier;
    const char *on;
    float expected;
  } cases[] = {{"100", "true", 1.0f}, {"50", "true", 0.5f + 0.5f * 0.5f}, {"0", "true", 0.5f}, {"100", "false", 0.5f}};
  for (const auto &c : cases) {
    const std::string params = std::string(R"({"shallow_color": [0.5, 0.5, 0.5], "deep_color": [0, 0, 0],
        "diffuse_roughness": 0, "shallow_texmap": {"class": "Bitmap", "params": {"fileName": "white.exr"}},
        "shallow_texmap_multiplier": )") + c.multiplier + R"(, "shallow_texmap_on": )" + c.on + "}";
    const BMM_Color_fl p = renderSlab(folder, slabScene(params, 50.0f));
    EXPECT_NEAR(p.r, c.expected, 1e-4) << "multiplier " << c.multiplier << ", on " << c.on;
  }
}

// A shadow ray sees the material as opaque: a floor under a small slab stays black below it.
TEST(DermalyRender, ShadowRaysSeeAnOpaqueSurface) {
  TempFolder folder{"dermaly"};
  kelotest::writeFile(folder / "scene.json", R"({
    "image": {"width": 8, "height": 8, "bits": 32},
    "environment": {"background": [0, 0, 0], "ambient": [0, 0, 0]},
    "settings": {"filter_on": false, "imageSampler_type": 0, "gi_on": false},
    "nodes": [
      {"name": "floor", "object": {"type": "plane", "length": 1000, "width": 1000},
       "material": {"class": "Standard", "params": {"diffuse": [1, 1, 1], "specularLevel": 0}}},
      {"name": "slab", "object": {"type": "box", "length": 400, "width": 400, "height": 10},
       "transform": {"position": [0, 0, 20]}, "material": {"class": "KeloFastSSS"}},
      {"name": "key", "light": {"type": "direct", "intensity": 1, "hotspot": 1000, "falloff": 1001,
                                "shadowType": {"class": "KeloShadow"}},
       "transform": {"position": [0, 0, 500]}, "target": "floor"},
      {"name": "camera", "camera": {"fov": 20}, "transform": {"position": [0, 0, 10]},
       "target": "floor"}
    ]
  })");
  const kelotest::ProgramRun run = kelotest::runProgram(
      {"render", "scene.json", "-o", "out.exr", "--plugins", pluginFolder, "--threads", "2"}, folder);
  ASSERT_EQ(run.status, 0) << run.err;
  const kelotest::RenderedImage image = kelotest::loadRenderedImage(folder / "out.exr");
  ASSERT_EQ(image.width, 8);
  EXPECT_NEAR(image.at(4, 4).r, 0.0f, 1e-6);
}

}  // namespace
