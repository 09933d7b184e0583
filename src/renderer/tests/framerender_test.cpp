// Frames rendered through Open, Render and Close, the driver and the core stand-in into a host
// bitmap: whole frames and fields, regions, the frame record of camera, light and viewport views,
// previous-image marks, the image file of every render channel and failed outputs.
#include "host/bakeelement.h"
#include "host/bitmap.h"
#include "host/camera.h"
#include "host/genlight.h"
#include "host/inode.h"
#include "host/nodebakeproperties.h"
#include "host/pbbitmap.h"
#include "host/primitives.h"
#include "renderer/bitmapoutput.h"
#include "rendererfixture.h"
#include "testing/scopedvariable.h"
#include "testing/tempfolder.h"
#include "winhooks.h"
#include "winpath.h"

#include <climits>
#include <cmath>
#include <cstdio>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

namespace {

using namespace settings;

using rendertest::BitmapPtr;

// Lets a unique_ptr own a node, which is released through DeleteThis instead of delete.
struct NodeDeleter {
  void operator()(INode* node) const { node->DeleteThis(); }
};
using NodePtr = std::unique_ptr<INode, NodeDeleter>;

constexpr float pi = 3.14159265f;

// A bake element that keeps its file name and the bitmap handed to it, as the renderer's own do.
class FileBakeElement : public BakeElement {
public:
  // A null name is stored as an empty one, since assigning null to a std::string is undefined.
  void SetFileName(const char* name) override { fileName = name ? name : ""; }
  const char* GetFileName() override { return fileName.c_str(); }
  // The element only keeps the pointer and never frees the bitmap; the renderer hands it in at
  // Open and sets it back to null at Close.
  void SetRenderBitmap(Bitmap* bitmap) override { renderBitmap = bitmap; }
  Bitmap* GetRenderBitmap() override { return renderBitmap; }

private:
  std::string fileName;
  Bitmap* renderBitmap = nullptr;
};

// Makes a node that the caller owns. The object may be null, as for a light's target or a baked
// node, and the placement is set at time 0.
NodePtr objectNode(const char* name, Object* object, const Matrix3& placement = Matrix3(TRUE)) {
  NodePtr node(new INode(name));
  node->SetObjectRef(object);
  node->SetNodeTM(0, placement);
  return node;
}

// Reads one pixel as floats, whatever format the bitmap stores, so the same tests work on 16-bit
// and float images. The position must lie inside the bitmap.
BMM_Color_fl pixel(Bitmap* bitmap, int x, int y) {
  BMM_Color_fl p;
  bitmap->GetPixels(x, y, 1, &p);
  return p;
}

// White is the colour the test bitmaps start with, so a white pixel is one that the renderer has
// not written.
bool isWhite(const BMM_Color_fl& p) { return p.r == 1.0f && p.g == 1.0f && p.b == 1.0f && p.a == 1.0f; }

// What a ray that hits nothing gives an image: the driver shades no background yet, so the pixel
// is black with alpha 0.
bool isEmptyScene(const BMM_Color_fl& p) { return p.r == 0.0f && p.g == 0.0f && p.b == 0.0f && p.a == 0.0f; }

// The pixels of the bitmap for which test holds.
template <class Test>
int count(Bitmap* bitmap, Test test) {
  int n = 0;
  for (int y = 0; y < bitmap->Height(); y++)
    for (int x = 0; x < bitmap->Width(); x++) n += test(pixel(bitmap, x, y)) ? 1 : 0;
  return n;
}

// Renders a small scene into a 16 by 8 host bitmap that starts out white. A test adjusts params,
// frame or the parameter blocks, calls open with the view's node, then render, and reads the
// result from the pixels, the log and the frame record before close. As an empty scene renders to
// black with alpha 0, written and untouched pixels can be told apart exactly.
class FrameRender : public rendertest::RendererFixture {
protected:
  void SetUp() override {
    // The base fixture comes first, and the settings are then laid over it. ChannelFiles extends
    // this in the same way.
    RendererFixture::SetUp();
    block(systemBlockId)->SetValue(system_numThreads, 0, 2);
    block(systemBlockId)->SetValue(system_region_x, 0, 4);
    block(imageSamplerBlockId)->SetValue(imageSampler_type, 0, 0);
  }
  // Returns 1 when the frame went through and 0 when the view cannot be rendered. The bitmap is
  // looked up on each call, so a test may replace it between renders.
  int render(TimeValue t = 0) { return renderer->Render(t, bitmap.get(), frame, nullptr); }

  NodePtr camera = objectNode("Camera01", new GenCamera(FREE_CAMERA));
  BitmapPtr bitmap = rendertest::filledBitmap(16, 8, BMM_FLOAT_RGBA_32, {1.0f, 1.0f, 1.0f, 1.0f});
  FrameRendParams frame;
};

TEST_F(FrameRender, AnEmptySceneReachesEveryPixelOfTheBitmapAndItsPng) {
  ASSERT_EQ(open(camera.get()), 1);
  EXPECT_EQ(render(), 1);
  EXPECT_EQ(count(bitmap.get(), isEmptyScene), 16 * 8);
  EXPECT_TRUE(logged("Rendering from camera Camera01"));
  EXPECT_TRUE(logged("Rendering frame region (0,0)-(16,8)."));
  // With no separate output set up, the renderer draws straight into the host's bitmap, so both
  // pointers name it.
  EXPECT_EQ(frameRecord().frameBitmap, bitmap.get());
  EXPECT_EQ(frameRecord().targetBitmap, bitmap.get());
  close();

  // The picture is written after Close, since the bitmap belongs to the test and keeps its pixels.
  // Loading the file again shows that size, colour and alpha survive the round trip.
  TempFolder folder("kelo-frame");
  BitmapInfo file((folder / "frame.png").c_str());
  ASSERT_EQ(bitmap->OpenOutput(&file), BMMRES_SUCCESS);
  ASSERT_EQ(bitmap->Write(&file), BMMRES_SUCCESS);
  bitmap->Close(&file);
  BMMRES status;
  BitmapPtr loaded(TheManager->Load(&file, &status));
  ASSERT_NE(loaded, nullptr);
  EXPECT_EQ(loaded->Width(), 16);
  EXPECT_EQ(count(loaded.get(), isEmptyScene), 16 * 8);
}

// A user may rename a cache's auto-save file between the frames of an animation.
TEST_F(FrameRender, EachFrameTakesTheAutoSaveNamesTheSettingsHoldThen) {
  using Params = KUtils::KeloSequenceParams;
  // Each row ties a setting to the member of the sequence parameters that carries it, so one loop
  // can check all four caches.
  const struct {
    BlockID block;
    ParamID param;
    const char* Params::*field;
  } names[] = {{irradianceMapBlockId, adv_irradmap_autoSaveFileName, &Params::adv_irradmap_autoSaveFileName},
               {causticsBlockId, caustics_autoSaveFileName, &Params::caustics_autoSaveFileName},
               {photonMapBlockId, photonMap_autoSaveFileName, &Params::photonMap_autoSaveFileName},
               {lightCacheBlockId, lightcache_autoSaveFileName, &Params::lightcache_autoSaveFileName}};
  for (const auto& name : names) block(name.block)->SetValue(name.param, 0, "c:\\maps\\first.klmap");
  ASSERT_EQ(open(camera.get()), 1);
  EXPECT_EQ(render(0), 1);
  for (const auto& name : names) {
    EXPECT_STREQ(record().params.*name.field, "c:\\maps\\first.klmap");
    // The name changes while the sequence is still open, so a name taken only at Open would be
    // stale in the next frame.
    block(name.block)->SetValue(name.param, 0, "c:\\maps\\second.klmap");
  }
  // A frame lasts 160 ticks, so this is frame 1 of the same sequence, rendered without another
  // Open.
  EXPECT_EQ(render(160), 1);
  for (const auto& name : names) {
    SCOPED_TRACE(name.param);
    EXPECT_STREQ(record().params.*name.field, "c:\\maps\\second.klmap");
    // This compares addresses, not text: the record must point at the string the block holds now,
    // not at a copy or at the string of the frame before.
    EXPECT_EQ(record().params.*name.field, block(name.block)->GetStr(name.param));
  }
}

// Order 0 renders mask 1 first and order 1 renders mask 2 first. The second field follows after
// half the frame duration in whole ticks: 320 + 160 / 2 = 400, and 320 + 3 / 2 = 321.
TEST_F(FrameRender, RendersFieldsInTheirOrderHalfAFrameApart) {
  params.fieldRender = TRUE;
  struct Case {
    int order;
    TimeValue duration;
    std::vector<std::string> passes;
  };
  const Case cases[] = {
      {0, 160, {"Entering RenderAtTime(t=320, fieldMask=1)", "Entering RenderAtTime(t=400, fieldMask=2)"}},
      {1, 160, {"Entering RenderAtTime(t=320, fieldMask=2)", "Entering RenderAtTime(t=400, fieldMask=1)"}},
      {0, 3, {"Entering RenderAtTime(t=320, fieldMask=1)", "Entering RenderAtTime(t=321, fieldMask=2)"}},
  };
  for (const Case& c : cases) {
    params.fieldOrder = c.order;
    params.frameDur = c.duration;
    // Each case needs a white bitmap again; otherwise the pixels of the case before would satisfy
    // the count below.
    bitmap = rendertest::filledBitmap(16, 8, BMM_FLOAT_RGBA_32, {1.0f, 1.0f, 1.0f, 1.0f});
    ASSERT_EQ(open(camera.get()), 1);
    mark();
    EXPECT_EQ(render(320), 1);
    std::vector<std::string> passes;
    // The line is taken by value because erase strips its indentation in place, leaving the text
    // to compare.
    for (std::string line : newLines())
      if (line.find("Entering RenderAtTime") != std::string::npos)
        passes.push_back(line.erase(0, line.find_first_not_of(' ')));
    EXPECT_EQ(passes, c.passes);
    EXPECT_TRUE(logged(c.order == 0 ? "Rendering even field" : "Rendering odd field"));
    EXPECT_EQ(count(bitmap.get(), isEmptyScene), 16 * 8) << "both fields fill the frame";
    // A field has half of the frame's 8 rows. The record is the one left by the second field,
    // which is why firstPass is 0.
    EXPECT_EQ(frameRecord().imageHeight, 4);
    EXPECT_EQ(frameRecord().firstPass, 0);
    close();
  }
}

// The lower bounds are inclusive and the upper ones exclusive. Columns 10 to 30 are cut to 10 to
// 15 and rows 2 to 4 stay, so 6 * 3 = 18 pixels are rendered.
TEST_F(FrameRender, ARegionIsClippedToTheImage) {
  params.rendType = RENDTYPE_REGION;
  frame.regxmin = 10;
  frame.regxmax = 30;
  frame.regymin = 2;
  frame.regymax = 5;
  ASSERT_EQ(open(camera.get()), 1);
  EXPECT_EQ(render(), 1);
  EXPECT_TRUE(logged("Rendering frame region (10,2)-(16,5)."));
  for (int y = 0; y < 8; y++)
    for (int x = 0; x < 16; x++) {
      // The right edge needs no test, since the region reaches past the last column.
      const bool inside = x >= 10 && y >= 2 && y < 5;
      EXPECT_EQ(isEmptyScene(pixel(bitmap.get(), x, y)), inside) << x << "," << y;
    }
}

// Region words may be any int: the widest region covers its rows of the image.
TEST_F(FrameRender, TheWidestRegionCoversTheImage) {
  params.rendType = RENDTYPE_REGION;
  // The width of this region, INT_MAX - INT_MIN, does not fit in an int, so the bounds have to be
  // clipped one by one before any size is taken from them.
  frame.regxmin = INT_MIN;
  frame.regxmax = INT_MAX;
  frame.regymin = 2;
  frame.regymax = 5;
  ASSERT_EQ(open(camera.get()), 1);
  EXPECT_EQ(render(), 1);
  EXPECT_TRUE(logged("Rendering frame region (0,2)-(16,5)."));
  EXPECT_EQ(count(bitmap.get(), isEmptyScene), 16 * 3);
}

// The core takes a region without pixels for the whole image: such a region must not reach it.
TEST_F(FrameRender, ARegionThatMissesTheImageRendersNothing) {
  struct Region {
    int xmin, xmax, ymin, ymax;
  };
  // In order: right of the image, below it, left of it, above it, with its horizontal bounds
  // reversed, and empty. The second begins at row 8, just past the last row, and the fourth ends
  // at the exclusive bound 0.
  const Region regions[] = {{20, 30, 2, 5}, {2, 5, 8, 12}, {-9, -1, 2, 5}, {2, 5, -4, 0}, {12, 4, 2, 5}, {0, 0, 0, 0}};
  params.rendType = RENDTYPE_REGION;
  for (const Region& r : regions) {
    frame.regxmin = r.xmin;
    frame.regxmax = r.xmax;
    frame.regymin = r.ymin;
    frame.regymax = r.ymax;
    bitmap = rendertest::filledBitmap(16, 8, BMM_FLOAT_RGBA_32, {1.0f, 1.0f, 1.0f, 1.0f});
    ASSERT_EQ(open(camera.get()), 1);
    mark();
    // Missing the image is not a failure: Render still returns 1 and only warns.
    EXPECT_EQ(render(), 1);
    EXPECT_EQ(count(bitmap.get(), isWhite), 16 * 8) << r.xmin << ".." << r.xmax << ", " << r.ymin << ".." << r.ymax;
    EXPECT_TRUE(logged("warning: The render region lies outside the image; nothing is rendered."));
    close();
  }
}

TEST_F(FrameRender, FillsTheFrameRecordFromTheCamera) {
  // The rotation is applied first and the translation after it, so the camera stands at exactly
  // (1, -10, 2).
  const Matrix3 placement = RotateXMatrix(pi / 2) * TransMatrix(Point3(1.0f, -10.0f, 2.0f));
  camera = objectNode("Camera01", new GenCamera(FREE_CAMERA), placement);
  auto* lens = static_cast<GenCamera*>(camera->GetObjectRef());
  lens->SetFOV(0, 1.0f);
  lens->SetTDist(0, 55.0f);
  IParamBlock2* cameraBlock = block(cameraBlockId);
  // The lens has a target distance of 55 while the settings say 120, so the record shows which of
  // the two was used.
  cameraBlock->SetValue(dof_distance, 0, 120.0f);
  block(environmentBlockId)->SetValue(environment_gi_on, 0, 1);
  block(environmentBlockId)->SetValue(environment_gi_color, 0, Point3(0.5f, 0.25f, 1.0f));
  block(environmentBlockId)->SetValue(environment_gi_color_multiplier, 0, 2.0f);
  frame.background = Color(0.1f, 0.2f, 0.3f);
  ASSERT_EQ(open(camera.get()), 1);
  ASSERT_EQ(render(480), 1);
  const KUtils::FrameData& record = frameRecord();
  // With 160 ticks to a frame, time 480 is frame 3, and the shutter stays open for one whole
  // frame, until 640.
  EXPECT_EQ(record.frameNumber, 3);
  EXPECT_EQ(record.shutterStart, 480.0);
  EXPECT_EQ(record.shutterEnd, 640.0);
  EXPECT_FLOAT_EQ(record.fov, 1.0f);
  EXPECT_FLOAT_EQ(record.cameraToWorld.offs.y, -10.0f);
  // Mapping the camera's own position must give the origin, which checks worldToCamera against the
  // placement.
  const KUtils::Vector origin = record.worldToCamera.transformPoint(KUtils::Vector(1.0f, -10.0f, 2.0f));
  EXPECT_NEAR(origin.lengthSqr(), 0.0f, 1e-8f);
  EXPECT_FLOAT_EQ(record.focusDistance, 120.0f);
  EXPECT_EQ(record.nodeView, 1);
  EXPECT_EQ(record.viewFlag, 0);
  // The colour is multiplied by its multiplier: blue 1 * 2 = 2, with no clamping to 1.
  EXPECT_FLOAT_EQ(record.giColor.b, 2.0f);
  EXPECT_FLOAT_EQ(record.reflectColor.g, 0.2f) << "the background without its own colour";
  EXPECT_FLOAT_EQ(record.viewParams.distance, 120.0f);
  close();

  // The second pass turns the sources round: the focus distance now comes from the lens, and the
  // field of view from the settings, given in degrees, instead of the lens's 1 radian.
  cameraBlock->SetValue(dof_getFromCamera, 0, 1);
  cameraBlock->SetValue(camera_overrideFOV, 0, 1);
  cameraBlock->SetValue(camera_fov, 0, 90.0f);
  ASSERT_EQ(open(camera.get()), 1);
  ASSERT_EQ(render(), 1);
  EXPECT_FLOAT_EQ(frameRecord().focusDistance, 55.0f);
  EXPECT_FLOAT_EQ(frameRecord().fov, pi / 2);
}

TEST_F(FrameRender, LightsAndViewportsAreViewsToo) {
  auto* spotLight = new GenLight(SPOT_LGT);
  spotLight->SetFallsize(0, 60.0f);
  NodePtr spot = objectNode("Spot01", spotLight);
  ASSERT_EQ(open(spot.get()), 1);
  ASSERT_EQ(render(), 1);
  EXPECT_TRUE(logged("Rendering from light Spot01"));
  // A spot light's falloff angle in degrees serves as the field of view: 60 degrees is pi / 3.
  EXPECT_NEAR(frameRecord().fov, pi / 3, 1e-6f);
  EXPECT_EQ(frameRecord().orthographic, 0);
  EXPECT_FLOAT_EQ(frameRecord().clipFar, 1e18f);
  close();

  auto* directLight = new GenLight(DIRECT_LGT);
  directLight->SetFallsize(0, 40.0f);
  NodePtr direct = objectNode("Direct01", directLight, TransMatrix(Point3(0.0f, 0.0f, 50.0f)));
  NodePtr target = objectNode("Target", nullptr, TransMatrix(Point3(0.0f, 0.0f, 10.0f)));
  // The light at height 50 and its target at 10 are 40 apart, the distance that the scale below is
  // measured against.
  direct->SetTarget(target.get());
  ASSERT_EQ(open(direct.get()), 1);
  ASSERT_EQ(render(), 1);
  EXPECT_EQ(frameRecord().orthographic, 1);
  EXPECT_FLOAT_EQ(frameRecord().orthoScale, 1.0f) << "falloff 40 over 40 to the target";
  EXPECT_EQ(frameRecord().explicitScale, 1);
  close();

  view.projType = 1;
  view.zoom = 0.5f;
  // Without a node the view comes from the fixture's view parameters, so nodeView is 0 and the log
  // speaks of a non-camera view.
  ASSERT_EQ(open(), 1);
  ASSERT_EQ(render(), 1);
  EXPECT_TRUE(logged("Non-camera view"));
  EXPECT_EQ(frameRecord().viewFlag, 1);
  EXPECT_EQ(frameRecord().nodeView, 0);
  EXPECT_FLOAT_EQ(frameRecord().orthoScale, 100.0f);
  EXPECT_FLOAT_EQ(frameRecord().focusDistance, 1.0f);
  EXPECT_FLOAT_EQ(frameRecord().viewParams.zoom, 0.5f);
}

TEST_F(FrameRender, AViewThatIsNeitherACameraNorALightRendersNothing) {
  NodePtr box = objectNode("Box01", CreateBoxObject(1.0f, 1.0f, 1.0f));
  for (BOOL fields : {FALSE, TRUE}) {
    params.fieldRender = fields;
    // Open accepts the node; it is Render that refuses it.
    ASSERT_EQ(open(box.get()), 1);
    mark();
    EXPECT_EQ(render(), 0);
    EXPECT_TRUE(logged("error: Cannot render the view of node \"Box01\": it is neither a camera nor a light."));
    // The view is rejected before the core is asked to begin a frame.
    EXPECT_FALSE(logged("Calling beginFrame()."));
    int passes = 0;
    for (const std::string& line : newLines()) passes += line.find("Entering RenderAtTime") != std::string::npos;
    // The count is 1 in both rounds: a whole frame has one pass, and with fields the failure of
    // the first ends the frame.
    EXPECT_EQ(passes, 1) << "a failed first field skips the second";
    EXPECT_EQ(count(bitmap.get(), isWhite), 16 * 8);
    close();
  }
}

TEST_F(FrameRender, BakesSaveEveryElementThatNamesAFile) {
  TempFolder folder("kelo-bake");
  NodePtr baked = objectNode("Baked", nullptr);
  auto* bake = static_cast<NodeBakeProperties*>(baked->GetInterface(NODE_BAKE_PROPERTIES_INTERFACE));
  // Only one of the two elements gets a file name. Both must receive a bitmap, but only the named
  // one may be saved.
  FileBakeElement diffuse, unnamed;
  diffuse.SetFileName((folder / "diffuse.png").c_str());
  bake->AddBakeElement(&diffuse);
  bake->AddBakeElement(&unnamed);
  bake->SetBakeMapChannel(2);
  // A bake of the selection takes its node from the host, so the node must be selected before
  // Open.
  host->SelectNode(baked.get());
  params.rendType = RENDTYPE_BAKE_SEL;
  ASSERT_EQ(open(camera.get()), 1);
  EXPECT_EQ(record().bakeNode, baked.get());
  EXPECT_EQ(record().bakeMapChannel, 2);
  ASSERT_NE(record().renderElements, nullptr);
  EXPECT_EQ(record().renderElements->NumRenderElements(), 2);
  ASSERT_NE(diffuse.GetRenderBitmap(), nullptr);
  EXPECT_EQ(diffuse.GetRenderBitmap()->Width(), 16);
  EXPECT_NE(unnamed.GetRenderBitmap(), nullptr);
  render();
  EXPECT_TRUE(std::filesystem::exists(folder / "diffuse.png"));
  // Exactly one entry in the folder shows that the unnamed element was not written there under
  // some other name.
  EXPECT_EQ(std::distance(std::filesystem::directory_iterator(folder.path()),
                          std::filesystem::directory_iterator()),
            1);
  close();
  EXPECT_EQ(diffuse.GetRenderBitmap(), nullptr) << "Close takes the bitmaps back";
  EXPECT_EQ(record().renderElements, nullptr);
  EXPECT_TRUE(kwin32::hooks::messageBoxes().empty());

  // A texture that cannot be saved is a failed output.
  diffuse.SetFileName((folder / "diffuse.tga").c_str());
  // The elements serve a second sequence: Open hands out bitmaps again after Close took the first
  // ones back.
  ASSERT_EQ(open(camera.get()), 1);
  render();
  ASSERT_EQ(kwin32::hooks::messageBoxes().size(), 1u);
  EXPECT_EQ(kwin32::hooks::messageBoxes()[0].text, "There were errors writing to output");
  kwin32::hooks::clearMessageBoxes();
  close();
  // The baked node is deleted when this test ends, so the host must not keep it selected.
  host->ClearNodeSelection();
}

TEST(PreviousImage, MarksTheRegionAsTheSettingSays) {
  auto bitmap = rendertest::filledBitmap(4, 6, BMM_TRUE_64, {1.0f, 1.0f, 1.0f, 1.0f});
  // The smallest non-zero value shows the rounding of the darkening, which scales colour by two
  // thirds in whole numbers: 1 * 2 / 3 gives 0, and 65535 * 2 / 3 gives 43690.
  BMM_Color_64 dim{1, 1, 1, 1};
  bitmap->PutPixels(0, 0, 1, &dim);
  markPreviousImage(bitmap.get(), 3, 0, 0, 2, 2, 3);
  BMM_Color_64 p[2];
  bitmap->GetPixels(0, 0, 2, p);
  EXPECT_EQ(p[0].r, 0);
  EXPECT_EQ(p[0].a, 1) << "darkening keeps alpha";
  EXPECT_EQ(p[1].r, 43690);
  EXPECT_EQ(p[1].a, 65535);

  bitmap = rendertest::filledBitmap(4, 6, BMM_TRUE_64, {1.0f, 1.0f, 1.0f, 1.0f});
  markPreviousImage(bitmap.get(), 1, 0, 0, 4, 6, 3);
  // Setting 1 clears one pixel and keeps the one directly below it.
  EXPECT_EQ(pixel(bitmap.get(), 1, 0).a, 0.0f);
  EXPECT_EQ(pixel(bitmap.get(), 1, 1).a, 1.0f);
  bitmap = rendertest::filledBitmap(4, 6, BMM_TRUE_64, {1.0f, 1.0f, 1.0f, 1.0f});
  // With mask 2 the region counts rows of that field, so 3 rows span the whole 6-row image. Field
  // row n is image row 2n + 1: rows 0, 1 and 2 are image rows 1, 3 and 5.
  markPreviousImage(bitmap.get(), 2, 0, 0, 4, 3, 2);
  EXPECT_EQ(pixel(bitmap.get(), 0, 1).a, 0.0f) << "field row 0";
  EXPECT_EQ(pixel(bitmap.get(), 0, 3).a, 1.0f) << "field row 1 is skipped";
  EXPECT_EQ(pixel(bitmap.get(), 0, 5).a, 0.0f) << "field row 2";
  EXPECT_EQ(pixel(bitmap.get(), 0, 0).a, 1.0f) << "the other field";
  bitmap = rendertest::filledBitmap(4, 6, BMM_TRUE_64, {1.0f, 1.0f, 1.0f, 1.0f});
  // The right bound 9 lies beyond the width of 4 and is cut to it; column 3 is marked, while
  // column 0 lies left of the region.
  markPreviousImage(bitmap.get(), 4, 1, 1, 9, 2, 3);
  const BMM_Color_fl blue = pixel(bitmap.get(), 3, 1);
  EXPECT_EQ(blue.r + blue.g, 0.0f);
  EXPECT_EQ(blue.b, 1.0f);
  EXPECT_EQ(pixel(bitmap.get(), 0, 1).r, 1.0f);
}

// Renders with the renderer's own frame buffer switched on and one image file per channel written
// to a temporary folder. The host's bitmap is then left alone, and the results are read from the
// files and from the recorded message boxes.
class ChannelFiles : public FrameRender {
protected:
  void SetUp() override {
    FrameRender::SetUp();
    IParamBlock2* output = block(frameBufferBlockId);
    output->SetValue(output_on, 0, 1);
    output->SetValue(output_splitbitmap, 0, new PBBitmap(BitmapInfo("picked.png")));
    // The files take their names from this setting, not from the bitmap's picked.png.
    output->SetValue(output_splitfilename, 0, (folder / "shot.png").c_str());
    // Recorded message boxes outlive a test, so earlier ones would spoil the counts.
    kwin32::hooks::clearMessageBoxes();
  }
  // The render server flag and the log's exception box switch are put back, so that a test that
  // changed them does not affect the next one.
  void TearDown() override {
    host->setNetServer(FALSE);
    FrameRender::TearDown();
    rendererLog().exceptionBoxEnabled = 1;
  }
  bool exists(const std::string& name) { return std::filesystem::exists(folder / name); }

  TempFolder folder{"kelo-channel-files"};
};

TEST_F(ChannelFiles, WritesOneImagePerChannelNamedAfterIt) {
  // The Node_ID file below depends on this channel being present in the host's bitmap.
  bitmap->CreateChannels(BMM_CHAN_NODE_ID);
  block(frameBufferBlockId)->SetValue(output_splitRGB, 0, 0);
  ASSERT_EQ(open(camera.get()), 1);
  // Time 2 * 160 is frame 2, which gives the .0002 in the names. The channel's name and the
  // four-digit frame number go between the chosen name and its extension.
  EXPECT_EQ(render(2 * 160), 1);
  EXPECT_FALSE(exists("shot.RGB_color.0002.png")) << "switched off";
  EXPECT_TRUE(exists("shot.Alpha.0002.png"));
  EXPECT_TRUE(exists("shot.Node_ID.0002.png"));
  BitmapInfo info((folder / "shot.Alpha.0002.png").c_str());
  BMMRES status;
  BitmapPtr alpha(TheManager->Load(&info, &status));
  ASSERT_NE(alpha, nullptr);
  EXPECT_EQ(alpha->Width(), 16);
  EXPECT_EQ(count(alpha.get(), isEmptyScene), 16 * 8);
  EXPECT_EQ(count(bitmap.get(), isWhite), 16 * 8) << "the frame buffer took the image";
  EXPECT_EQ(renderer->getLastFrame().number, 2);
  EXPECT_EQ(renderer->getLastFrame().width, 16);
  EXPECT_TRUE(kwin32::hooks::messageBoxes().empty());
}

TEST_F(ChannelFiles, AFailedWriteIsReportedOnce) {
  // No image format goes with this extension, so writing fails. The RGB colour and alpha files are
  // both affected, yet the user sees a single box.
  block(frameBufferBlockId)->SetValue(output_splitfilename, 0, (folder / "shot.xyz").c_str());
  ASSERT_EQ(open(camera.get()), 1);
  render();
  const auto boxes = kwin32::hooks::messageBoxes();
  ASSERT_EQ(boxes.size(), 1u);
  EXPECT_EQ(boxes[0].text, "There were errors writing to output");
  EXPECT_EQ(boxes[0].caption, "Kelo Error");
  EXPECT_EQ(boxes[0].type, static_cast<UINT>(MB_ICONERROR));
  close();

  // The same failure is repeated as a render server, where nobody would be there to close a box.
  // TearDown resets the flag.
  host->setNetServer(TRUE);
  kwin32::hooks::clearMessageBoxes();
  ASSERT_EQ(open(camera.get()), 1);
  render();
  EXPECT_TRUE(kwin32::hooks::messageBoxes().empty()) << "render servers show no boxes";
}

// A render server's channel files are named by its client's scene: only names inside the
// server's drives are written.
TEST_F(ChannelFiles, ARenderServerWritesThemOnlyInsideItsDrives) {
  {
    // The variable makes the renderer act as a render server until the end of this block, where
    // its earlier value returns.
    ScopedVariable server("VIZIDEDIDOD", "1");
    // A file name that is not allowed does not stop the sequence: Open still returns 1 and only
    // the files are left out, as the empty folder shows below.
    EXPECT_EQ(open(camera.get()), 1);
    render(2 * 160);
    close();
    block(frameBufferBlockId)->SetValue(output_splitfilename, 0, "c:/servershot.png");
    EXPECT_EQ(open(camera.get()), 1);
    render(2 * 160);
    close();
  }
  EXPECT_TRUE(std::filesystem::is_empty(folder.path()));
  // Gives the real path that stands for the Windows path, so the file system can be asked about
  // it.
  const std::string inside = kwin32::mapPath("c:/servershot.Alpha.0002.png");
  EXPECT_TRUE(std::filesystem::exists(inside));
  // These files lie outside the temporary folder, which therefore does not clean them up.
  std::filesystem::remove(inside);
  std::filesystem::remove(kwin32::mapPath("c:/servershot.RGB_color.0002.png"));
}

TEST_F(ChannelFiles, ABitmapThatCannotBeMadeIsAFailedOutput) {
  // With this off, the renderer's own output size is used instead of the host's, and a width of 0
  // allows no bitmap.
  block(frameBufferBlockId)->SetValue(output_getsetsfrommax, 0, 0);
  block(frameBufferBlockId)->SetValue(output_width, 0, 0);
  ASSERT_EQ(open(camera.get()), 1);
  render();
  ASSERT_EQ(kwin32::hooks::messageBoxes().size(), 1u);
  EXPECT_EQ(kwin32::hooks::messageBoxes()[0].text, "There were errors writing to output");
  EXPECT_TRUE(std::filesystem::is_empty(folder.path()));
}

}  // namespace

namespace {

// The user sees the render's log in the console window: shown at Open, its bottom rows after
// Close read the closing count on the band of its level and the closing rule.
TEST_F(FrameRender, TheConsoleWindowShowsTheRendersLastLines) {
  block(systemBlockId)->SetValue(system_keloLog_show, 0, 1);
  HWND console = rendererLog().console().window();
  // The window may not exist yet when the setting is made, so this polls for it, sleeping a
  // millisecond at a time for up to 5000 rounds.
  for (int wait = 0; wait < 5000 && !console; ++wait) {
    Sleep(1);
    console = rendererLog().console().window();
  }
  ASSERT_NE(console, nullptr);
  // The window is created hidden, and it is Open that shows it.
  EXPECT_FALSE(IsWindowVisible(console));
  ASSERT_EQ(open(camera.get()), 1);
  EXPECT_TRUE(IsWindowVisible(console));
  EXPECT_EQ(render(), 1);
  close();

  kwin32::hooks::clearDrawRecords();
  InvalidateRect(console, nullptr, FALSE);
  UpdateWindow(console);
  // SendMessage returns only when the window has handled the message, so the repaint requested
  // above is finished before the records are read.
  SendMessageA(console, WM_NULL, 0, 0);
  std::vector<kwin32::hooks::DrawRecord> drawn;
  for (const kwin32::hooks::DrawRecord& record : kwin32::hooks::drawRecords())
    if (record.window == console) drawn.push_back(record);
  RECT client;
  GetClientRect(console, &client);
  // The newest paint starts with the bottom row.
  size_t bottom = drawn.size();
  // The loop keeps the last match, so the newest paint counts. If there is none, bottom stays at
  // drawn.size() and the assertion below stops the test before it reads past the end.
  for (size_t i = 0; i < drawn.size(); ++i)
    if (drawn[i].kind == kwin32::hooks::DrawRecord::fillKind && drawn[i].rect.bottom == client.bottom) bottom = i;
  ASSERT_LE(bottom + 4, drawn.size());
  // Every row leaves two records, its background fill and its text. From the bottom fill on, these
  // are the closing rule's fill and text, then the fill and text of the count above it.
  EXPECT_EQ(drawn[bottom + 1].text, "================================");
  const std::string count = drawn[bottom + 3].text.substr(drawn[bottom + 3].text.find_first_not_of(' '));
  int errors = -1;
  int warnings = -1;
  ASSERT_EQ(std::sscanf(count.c_str(), "%i error(s), %i warning(s)", &errors, &warnings), 2) << count;
  // The counts depend on the render, so the expected band is worked out from the printed line.
  // Errors take precedence over warnings, and with neither the row has the plain window colour.
  const COLORREF band = errors > 0     ? RGB(192, 128, 128)
                        : warnings > 0 ? RGB(128, 192, 128)
                                       : GetSysColor(COLOR_WINDOW);
  EXPECT_EQ(drawn[bottom + 2].color, band);
}

}  // namespace
