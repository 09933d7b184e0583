// The renderer's texture maps rendered by the kelo program through quilmar, from straight above
// with an orthographic camera: the image spans x and y from -1 to 1 in 64 x 64 pixels of 1/32
// each, pixel (0, 0) at the top left. An ambient light of 1 alone lights the host's standard
// material, so a pixel shows its diffuse map's colour; filtering is off, so a pixel's one sample
// is at its centre.
#include "host/bitmap.h"
#include "host/classdesc.h"
#include "host/coreinterface.h"
#include "host/customcontrols.h"
#include "host/hostapp.h"
#include "host/mtl.h"
#include "host/paramblock.h"
#include "host/paramblockdesc.h"
#include "host/paramdlg.h"
#include "host/rollupwindow.h"
#include "kelotestsupport.h"

#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

namespace {

using kelotest::ProgramRun;

constexpr int size = 64;

struct Rgb {
  int r, g, b;
  bool operator==(const Rgb &o) const { return r == o.r && g == o.g && b == o.b; }
};

// The 8-bit colours of the image, row by row from the top; empty when it cannot be read.
std::vector<Rgb> pixels(const std::string &file) {
  BitmapInfo info(file.c_str());
  BMMRES status = BMMRES_SUCCESS;
  Bitmap *bitmap = TheManager->Load(&info, &status);
  std::vector<Rgb> out;
  if (bitmap == nullptr || bitmap->Width() != size || bitmap->Height() != size)
    return out;
  std::vector<BMM_Color_fl> row(size);
  for (int y = 0; y < size; ++y) {
    bitmap->GetPixels(0, y, size, row.data());
    for (const BMM_Color_fl &p : row)
      out.push_back({static_cast<int>(std::lround(p.r * 255.0f)), static_cast<int>(std::lround(p.g * 255.0f)),
                     static_cast<int>(std::lround(p.b * 255.0f))});
  }
  bitmap->DeleteThis();
  return out;
}

// A plane with the given map as its diffuse map, rendered in folder.
std::vector<Rgb> renderPlane(const TempFolder &folder, const std::string &plane, const std::string &map) {
  kelotest::writeFile(folder / "scene.json", R"({
    "image": {"width": 64, "height": 64},
    "environment": {"background": [0, 0, 0], "ambient": [1, 1, 1]},
    "settings": {"filter_on": false, "imageSampler_type": 0, "fixedRate_subdivs": 1},
    "materials": {"m": {"class": "Standard", "params": {"diffuse": [0, 0, 0], "diffuseMap": )" + map + R"(}}},
    "nodes": [
      {"name": "floor", "material": "m", )" + plane + R"(},
      {"name": "light", "light": {"type": "omni", "on": false}, "transform": {"position": [0, 0, 5]}},
      {"name": "focus"},
      {"name": "camera", "camera": {"fov": 90, "ortho": true}, "target": "focus", "transform": {"position": [0, 0, 10]}}
    ]
  })");
  const ProgramRun result = kelotest::runProgram(
      {"render", "scene.json", "-o", "out.png", "--plugins", kelotest::testPluginFolder()}, folder);
  EXPECT_EQ(result.status, 0) << result.err;
  return pixels(folder / "out.png");
}

TEST(MapsRender, EdgesDrawInThePixelsThatAVisibleEdgeCrosses) {
  const Rgb edge{255, 128, 64}, black{0, 0, 0};
  for (bool hidden : {false, true}) {
    SCOPED_TRACE(hidden ? "hidden edges" : "visible edges only");
    // A plane of 1 x 1 units in 4 x 4 segments, shifted by half a pixel so that its edges run
    // through pixel centres (columns 16, 24, ... 48 and rows 15, 23, ... 47).
    TempFolder folder{"kelo"};
    const std::vector<Rgb> image = renderPlane(
        folder,
        R"("transform": {"position": [0.015625, 0.015625, 0]},
           "object": {"type": "plane", "length": 1, "width": 1, "lengthSegs": 4, "widthSegs": 4})",
        std::string(R"({"class": "KeloEdgesTex", "params": {"widthType": 1, "pixelWidth": 1, "edgesColor": [1, 0.502, 0.251], "HiddenEdges": )") +
        (hidden ? "true" : "false") + "}}");
    ASSERT_EQ(image.size(), static_cast<std::size_t>(size * size));
    // Pixels whose centres lie inside the plane; the quads' diagonals run through the centres
    // with x + y + 1 a multiple of 8. A pixel one step beside a diagonal has a footprint corner
    // on it, which may count either way.
    for (int y = 16; y < 47; ++y)
      for (int x = 17; x < 48; ++x) {
        const bool onGrid = (x - 16) % 8 == 0 || (y - 15) % 8 == 0;
        const int diagonal = (x + y + 1) % 8;
        if (hidden && !onGrid && (diagonal == 1 || diagonal == 7))
          continue;
        const bool drawn = onGrid || (hidden && diagonal == 0);
        EXPECT_EQ(image[static_cast<std::size_t>(y * size + x)], drawn ? edge : black) << x << ", " << y;
      }
  }
}

// A 4 x 4 texture whose texel (column c, row r of the file) is (80 c, 80 r, 128) / 255, written as
// an 8-bit PNG.
void writeTexture(const std::string &file) {
  BitmapInfo bi(file.c_str());
  bi.SetWidth(4);
  bi.SetHeight(4);
  bi.SetType(BMM_TRUE_32);
  Bitmap *bitmap = TheManager->Create(&bi);
  for (int r = 0; r < 4; ++r)
    for (int c = 0; c < 4; ++c) {
      BMM_Color_fl p{80.0f * c / 255.0f, 80.0f * r / 255.0f, 128.0f / 255.0f, 1.0f};
      bitmap->PutPixels(c, r, 1, &p);
    }
  ASSERT_EQ(bitmap->OpenOutput(&bi), BMMRES_SUCCESS);
  ASSERT_EQ(bitmap->Write(&bi), BMMRES_SUCCESS);
  bitmap->DeleteThis();
}

TEST(MapsRender, TheBitmapFilterShowsTexelsAtTheirCentresAndBlendsBetween) {
  for (bool flipped : {false, true}) {
    SCOPED_TRACE(flipped ? "flipped" : "as it is");
    TempFolder folder{"kelo"};
    writeTexture(folder / "texture.png");
    // A plane of 2 x 2 units spans 4 texels in 64 pixels, shifted by half a pixel so that texel
    // centres fall on pixel centres: column c at pixel column 16 c + 8, row r (v growing up the
    // image) at pixel row 56 - 16 r.
    const std::vector<Rgb> image = renderPlane(
        folder,
        R"("transform": {"position": [0.015625, -0.015625, 0]}, "object": {"type": "plane", "length": 2, "width": 2})",
        std::string(R"({"class": "KeloBmpFilter", "params": {"bitmap": "texture.png", "u_flip": )") +
            (flipped ? "true" : "false") + R"(, "v_flip": )" + (flipped ? "true" : "false") + "}}");
    ASSERT_EQ(image.size(), static_cast<std::size_t>(size * size));
    // Texel coordinates of a pixel centre, wrapped around the texture and mirrored by the flips.
    auto texel = [&](int i) {
      const int wrapped = ((i % 4) + 4) % 4;
      return flipped ? 3 - wrapped : wrapped;
    };
    // Pixel column 0 and row 0 lie on the plane's border.
    for (int py = 1; py < size; ++py)
      for (int px = 1; px < size; ++px) {
        const double x = px / 16.0 - 0.5, y = (56 - py) / 16.0;
        const int ix = static_cast<int>(std::floor(x)), iy = static_cast<int>(std::floor(y));
        const double fx = x - ix, fy = y - iy;
        const double red = 80.0 * ((1.0 - fx) * texel(ix) + fx * texel(ix + 1));
        const double green = 80.0 * ((1.0 - fy) * texel(iy) + fy * texel(iy + 1));
        const Rgb &got = image[static_cast<std::size_t>(py * size + px)];
        EXPECT_NEAR(got.r, red, 1.0) << px << ", " << py;
        EXPECT_NEAR(got.g, green, 1.0) << px << ", " << py;
        EXPECT_EQ(got.b, 128) << px << ", " << py;
      }
    // Texel centres show the texel itself.
    EXPECT_EQ(image[static_cast<std::size_t>(40 * size + 24)], (Rgb{80 * texel(1), 80 * texel(1), 128}));
  }
}

// A bitmap parameter survives the host's scene file: the saved scene renders the same image.
TEST(MapsRender, TheBitmapFilterRendersTheSameFromASavedScene) {
  TempFolder folder{"kelo"};
  writeTexture(folder / "texture.png");
  const std::vector<Rgb> described =
      renderPlane(folder, R"("object": {"type": "plane", "length": 2, "width": 2})",
                  R"({"class": "KeloBmpFilter", "params": {"bitmap": "texture.png", "u_flip": true}})");
  const std::string plugins = kelotest::testPluginFolder();
  ProgramRun result = kelotest::runProgram({"save", "scene.json", "-o", "saved.klscene", "--plugins", plugins}, folder);
  ASSERT_EQ(result.status, 0) << result.err;
  result = kelotest::runProgram({"render", "saved.klscene", "-o", "saved.png", "--plugins", plugins}, folder);
  ASSERT_EQ(result.status, 0) << result.err;
  EXPECT_EQ(pixels(folder / "saved.png"), described);
}

// The maps' descriptors in the loaded quilmar, with their strings and rollout dialogs.
TEST(MapsModule, QuilmarAnswersTheMapsWithTheirResources) {
  ASSERT_GE(startHost(kelotest::testPluginFolder().c_str()), 1);
  ClassDirectory &classes = GetCOREInterface()->GetDllDir().ClassDir();
  ClassDesc2 *edges = classes.FindClass(TEXMAP_CLASS_ID, Class_ID(0x275b64b5, 0x10d60363));
  ClassDesc2 *filter = classes.FindClass(TEXMAP_CLASS_ID, Class_ID(0x37d77cee, 0x78261c3a));
  ASSERT_NE(edges, nullptr);
  ASSERT_NE(filter, nullptr);
  EXPECT_STREQ(edges->InternalName(), "EdgesTex");
  EXPECT_STREQ(filter->InternalName(), "KeloBmpFilter");
  auto text = [](ClassDesc2 *cd, int id) {
    char buffer[64] = {};
    LoadStringA(cd->HInstance(), static_cast<UINT>(id), buffer, sizeof buffer);
    return std::string(buffer);
  };
  const ParamBlockDesc2 *edgesBlock = edges->GetParamBlockDescByID(10);
  ASSERT_NE(edgesBlock, nullptr);
  EXPECT_EQ(text(edges, edgesBlock->title), "KeloEdgesTex params");
  EXPECT_EQ(text(edges, edgesBlock->paramDefAt(0).local_name), "Spin");
  EXPECT_EQ(text(edges, edgesBlock->paramDefAt(5).local_name), "color");
  const ParamBlockDesc2 *filterBlock = filter->GetParamBlockDescByID(0);
  ASSERT_NE(filterBlock, nullptr);
  EXPECT_EQ(text(filter, filterBlock->title), "Parameters");
  for (const auto &[cd, dialog] : {std::pair{edges, 141}, std::pair{filter, 9}})
    EXPECT_NE(kwin32::findModuleResource(cd->HInstance(), kwin32::resourceTypeDialog, static_cast<WORD>(dialog)), nullptr)
        << dialog;
  shutDownHost();
}

// Each map's rollout in the material editor: one page bound to its block, both ways.
TEST(MapsModule, TheRolloutsShowAndTakeTheBlocksValues) {
  ASSERT_GE(startHost(kelotest::testPluginFolder().c_str()), 1);
  ClassDirectory &classes = GetCOREInterface()->GetDllDir().ClassDir();
  HWND editorWindow = CreateWindowExA(0, "STATIC", "editor", 0, 0, 0, 1, 1, nullptr, nullptr, nullptr, nullptr);
  auto spinnerValue = [](HWND page, int id) {
    ISpinnerControl *spinner = GetISpinner(GetDlgItem(page, id));
    const float value = spinner != nullptr ? spinner->GetFVal() : -1e30f;
    ReleaseISpinner(spinner);
    return value;
  };
  auto userSpins = [](HWND page, int id, float value) {
    ISpinnerControl *spinner = GetISpinner(GetDlgItem(page, id));
    ASSERT_NE(spinner, nullptr);
    spinner->SetValue(value, FALSE);
    ReleaseISpinner(spinner);
    SendMessageA(page, CC_SPINNER_CHANGE, MAKELONG(id, 0), 0);
  };
  struct Case {
    Class_ID id;
    short blockId;
    const char *title;
    ParamID spun, shown;
    int spinner, shownSpinner;
    float initial;
  };
  for (const Case &c : {Case{Class_ID(0x275b64b5, 0x10d60363), 10, "KeloEdgesTex params", 0, 3, 895, 897, 0.1f},
                        Case{Class_ID(0x37d77cee, 0x78261c3a), 0, "Parameters", 1, 5, 1487, 490, -0.5f}}) {
    SCOPED_TRACE(c.title);
    ClassDesc2 *cd = classes.FindClass(TEXMAP_CLASS_ID, c.id);
    ASSERT_NE(cd, nullptr);
    auto *map = static_cast<Texmap *>(cd->Create(FALSE));
    HeadlessMtlParams editor;
    ParamDlg *dialog = map->CreateParamDlg(editorWindow, &editor);
    ASSERT_NE(dialog, nullptr);
    ASSERT_EQ(editor.rollup().GetNumPanels(), 1);
    HWND page = editor.GetIRollup()->GetPanelDlg(0);
    EXPECT_EQ(editor.rollup().pageTitle(page), c.title);
    IParamBlock2 *block = map->GetParamBlockByID(c.blockId);
    ASSERT_NE(block, nullptr);
    EXPECT_FLOAT_EQ(spinnerValue(page, c.spinner), c.initial);
    userSpins(page, c.spinner, 0.25f);
    EXPECT_FLOAT_EQ(block->GetFloat(c.spun), 0.25f);
    // A value set elsewhere refreshes the rollout.
    if (block->GetParameterType(c.shown) == TYPE_INT)
      block->SetValue(c.shown, 0, 2);
    else
      block->SetValue(c.shown, 0, 2.0f);
    EXPECT_FLOAT_EQ(spinnerValue(page, c.shownSpinner), 2.0f);
    dialog->DeleteThis();
    map->DeleteThis();
  }
  // The edges map's width type is a pair of radio buttons.
  auto *edges = static_cast<Texmap *>(classes.FindClass(TEXMAP_CLASS_ID, Class_ID(0x275b64b5, 0x10d60363))->Create(FALSE));
  HeadlessMtlParams editor;
  ParamDlg *dialog = edges->CreateParamDlg(editorWindow, &editor);
  HWND page = editor.GetIRollup()->GetPanelDlg(0);
  EXPECT_EQ(IsDlgButtonChecked(page, 1410), static_cast<UINT>(BST_CHECKED));
  CheckRadioButton(page, 1409, 1410, 1409);
  SendMessageA(page, WM_COMMAND, MAKELONG(1409, BN_CLICKED), reinterpret_cast<LPARAM>(GetDlgItem(page, 1409)));
  EXPECT_EQ(edges->GetParamBlockByID(10)->GetInt(4), 0);
  dialog->DeleteThis();
  edges->DeleteThis();
  DestroyWindow(editorWindow);
  shutDownHost();
}

}  // namespace
