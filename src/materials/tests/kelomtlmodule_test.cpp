// The main material as the host meets it in the loaded plug-in (class table, strings,
// compatibility) and as the kelo program takes it from descriptions and scene files.
#include "host/classdesc.h"
#include "host/coreinterface.h"
#include "host/hostapp.h"
#include "host/inode.h"
#include "host/mtl.h"
#include "host/mtlrendercompat.h"
#include "host/paramblock.h"
#include "host/scene.h"
#include "host/scenefile.h"
#include "kelotestsupport.h"

#include <gtest/gtest.h>

#include <string>

namespace {

const Class_ID keloMtlId(0x37bf3f2f, 0x7034695c);

class KeloMtlModule : public ::testing::Test {
protected:
  static void SetUpTestSuite() { ASSERT_GE(startHost(kelotest::testPluginFolder().c_str()), 1); }
  static void TearDownTestSuite() { shutDownHost(); }

  // quilmar's descriptor of class index i.
  static ClassDesc2 *quilmarClass(int i) {
    DllDir &dlls = GetCOREInterface()->GetDllDir();
    for (int d = 0; d < dlls.Count(); ++d)
      if (dlls[d].NumberOfClasses() > i && std::string(dlls[d][0]->ClassName()).rfind("Kelo", 0) == 0)
        return dlls[d][i];
    return nullptr;
  }
  static std::string text(ClassDesc2 *cd, int id) {
    char buffer[256] = {};
    LoadStringA(cd->HInstance(), static_cast<UINT>(id), buffer, sizeof buffer);
    return buffer;
  }
};

TEST_F(KeloMtlModule, ClassIndexFiveMakesTheMaterial) {
  ClassDesc2 *cd = quilmarClass(5);
  ASSERT_NE(cd, nullptr);
  EXPECT_STREQ(cd->ClassName(), "KeloMtl");
  EXPECT_STREQ(cd->InternalName(), "KeloMtl");
  EXPECT_STREQ(cd->Category(), "Kelo");
  EXPECT_EQ(cd->SuperClassID(), 0xc00u);
  EXPECT_EQ(cd->ClassID(), keloMtlId);
  EXPECT_TRUE(cd->IsPublic());
  EXPECT_EQ(GetCOREInterface()->GetDllDir().ClassDir().FindClass(0xc00, keloMtlId), cd);
  auto *mtl = static_cast<Mtl *>(cd->Create(TRUE));
  ASSERT_NE(mtl, nullptr);
  EXPECT_EQ(mtl->ClassID(), keloMtlId);
  EXPECT_EQ(mtl->NumSubs(), 19);
  EXPECT_EQ(mtl->NumParamBlocks(), 6);

  // Titles, display names and list items come from the module's string table.
  EXPECT_EQ(text(cd, 375), "Basic parameters");
  EXPECT_EQ(text(cd, 385), "Refract interpolation");
  EXPECT_EQ(text(cd, 1655), "Hybrid model");
  EXPECT_EQ(text(cd, 73), "notUsed");
  IParamBlock2 *basic = mtl->GetParamBlockByID(1);
  EXPECT_EQ(text(cd, basic->GetParamDef(24)->local_name), "refraction_fogMultiplier");
  EXPECT_EQ(text(cd, basic->GetParamDef(4)->local_name), "reflection_subdivs");
  EXPECT_EQ(text(cd, mtl->GetParamBlockByID(2)->GetParamDef(59)->local_name), "brdf_anisotropy_derivation");
  EXPECT_EQ(text(cd, cd->GetParamBlockDescByID(0)->paramDefAt(3).local_name), "notUsed");
  mtl->DeleteThis();
}

TEST_F(KeloMtlModule, IsOfferedOnlyWithTheRenderer) {
  ClassDesc2 *cd = quilmarClass(5);
  ASSERT_NE(cd, nullptr);
  IMtlRender_Compability_MtlBase *compatibility = GetIMtlRender_Compability_MtlBase(*cd);
  ASSERT_NE(compatibility, nullptr);
  EXPECT_TRUE(compatibility->IsCompatibleWithRenderer(*quilmarClass(0)));
  // A filter kernel's class stands for any other class.
  EXPECT_FALSE(compatibility->IsCompatibleWithRenderer(*quilmarClass(12)));
}

const char *description = R"({
  "maps": {"wood": {"class": "Bitmap", "params": {}}},
  "materials": {"glass": {"class": "KeloMtl", "params": {
    "diffuse": [0.2, 0.3, 0.4], "reflection_subdivs": SUBDIVS, "brdf_type": 2, "option_cutOff": 0.5,
    "texmap_diffuse": "wood", "texmap_diffuse_multiplier": 40, "refract_maxRate": 2}}},
  "nodes": [
    {"name": "ball", "object": {"type": "sphere", "radius": 20}, "material": "glass"},
    {"name": "camera", "camera": {"fov": 60}, "transform": {"position": [0, 0, 100]}}
  ]
})";

std::string withSubdivs(const char *subdivs) {
  std::string text = description;
  return text.replace(text.find("SUBDIVS"), 7, subdivs);
}

TEST_F(KeloMtlModule, TheProgramListsReadsAndSavesTheMaterial) {
  TempFolder folder("kelomtl");
  const std::string plugins = kelotest::testPluginFolder();
  kelotest::ProgramRun classes = kelotest::runProgram({"classes", "--plugins", plugins}, folder);
  EXPECT_EQ(classes.status, 0);
  EXPECT_NE(classes.out.find("KeloMtl "), std::string::npos) << classes.out;

  kelotest::writeFile(folder / "bad.json", withSubdivs("0"));
  kelotest::ProgramRun bad = kelotest::runProgram({"info", "bad.json", "--plugins", plugins}, folder);
  EXPECT_EQ(bad.status, 2);
  EXPECT_NE(bad.err.find("/materials/glass/params/reflection_subdivs"), std::string::npos) << bad.err;

  kelotest::writeFile(folder / "scene.json", withSubdivs("20"));
  kelotest::ProgramRun info = kelotest::runProgram({"info", "scene.json", "--plugins", plugins}, folder);
  EXPECT_EQ(info.status, 0) << info.err;
  EXPECT_NE(info.out.find("glass  KeloMtl"), std::string::npos) << info.out;
  kelotest::ProgramRun save =
      kelotest::runProgram({"save", "scene.json", "-o", "scene.klscene", "--plugins", plugins}, folder);
  ASSERT_EQ(save.status, 0) << save.err;

  HostScene scene;
  loadSceneFile(scene, folder / "scene.klscene");
  INode *ball = scene.GetINodeByName("ball");
  ASSERT_NE(ball, nullptr);
  Mtl *mtl = ball->GetMtl();
  ASSERT_NE(mtl, nullptr);
  EXPECT_EQ(mtl->ClassID(), keloMtlId);
  EXPECT_EQ(mtl->GetParamBlockByID(1)->GetColor(1), Color(0.2f, 0.3f, 0.4f));
  EXPECT_EQ(mtl->GetParamBlockByID(1)->GetInt(4), 20);
  EXPECT_EQ(mtl->GetParamBlockByID(2)->GetInt(10), 2);
  EXPECT_FLOAT_EQ(mtl->GetParamBlockByID(3)->GetFloat(22), 0.5f);
  EXPECT_FLOAT_EQ(mtl->GetParamBlockByID(4)->GetFloat(200), 40.0f);
  EXPECT_EQ(mtl->GetParamBlockByID(6)->GetInt(46), 2);
  ASSERT_NE(mtl->GetSubTexmap(0), nullptr);
  EXPECT_STREQ(mtl->GetSubTexmap(0)->GetName(), "wood");
}

}  // namespace
