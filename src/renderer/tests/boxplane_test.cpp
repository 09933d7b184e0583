// End to end: a box on a plane, lit by one omni light with the renderer's shadow type, rendered through
// Open, Render and Close, the driver, the core stand-in and the ray server into a host bitmap and
// a PNG. The expected pixels follow from the standard material's formula under the light; a pixel
// whose samples all see the same surface in the same shadow state is checked against the formula
// over its sample area.
#include "host/bitmap.h"
#include "host/camera.h"
#include "host/genlight.h"
#include "host/inode.h"
#include "host/primitives.h"
#include "host/scene.h"
#include "host/paramblock.h"
#include "host/stdmat.h"
#include "lights/keloshadow.h"
#include "rendererfixture.h"
#include "testing/tempfolder.h"

#include <algorithm>
#include <cmath>
#include <memory>
#include <vector>

namespace {

using namespace settings;

constexpr float pi = 3.14159265f;
constexpr int width = 32, height = 24;
const Point3 lightPos(30.0f, 5.0f, 60.0f);
const Point3 cameraPos(0.0f, 0.0f, 100.0f);
constexpr float fov = pi / 3.0f;
constexpr float boxHalf = 10.0f, boxHeight = 20.0f;
constexpr float diffuse = 0.5f;  // the standard material's grey

// What one camera sample sees: which surface (0 nothing, 1 plane, 2 box top, 3 a box side), in
// shadow or not, and the formula's value there.
struct Sample {
  int surface = 0;
  bool shadowed = false;
  float value = 0.0f;
};

// The box [-10, 10]^2 x [0, 20] met by the segment p + t d, t in (t0, t1); the entry distance.
bool hitsBox(const Point3& p, const Point3& d, float t0, float t1, float& entry, int& axisOut) {
  const float lo[3] = {-boxHalf, -boxHalf, 0.0f}, hi[3] = {boxHalf, boxHalf, boxHeight};
  int axis = -1;
  for (int a = 0; a < 3; a++) {
    if (d[a] == 0.0f) {
      if (p[a] < lo[a] || p[a] > hi[a]) return false;
      continue;
    }
    float n = (lo[a] - p[a]) / d[a], f = (hi[a] - p[a]) / d[a];
    if (n > f) std::swap(n, f);
    if (n > t0) {
      t0 = n;
      axis = a;
    }
    t1 = std::min(t1, f);
    if (t0 > t1) return false;
  }
  entry = t0;
  axisOut = axis;
  return true;
}

// The camera ray of image position (x, y) of a frame of the full height, as the core's camera
// casts it: down -z from cameraPos.
Sample sampleAt(float x, float y) {
  const float k = std::tan(0.5f * fov) / (0.5f * width);
  const Point3 d((x - 0.5f * width) * k, -(y - 0.5f * height) * k, -1.0f);
  Sample s;
  Point3 hit, normal;
  float t = 0.0f;
  int axis = -1;
  if (hitsBox(cameraPos, d, 0.0f, 1e30f, t, axis)) {
    hit = cameraPos + d * t;
    s.surface = axis == 2 ? 2 : 3;
    normal = Point3(0.0f, 0.0f, 0.0f);
    normal[axis] = d[axis] < 0.0f ? 1.0f : -1.0f;
  } else {
    t = -cameraPos.z / d.z;
    hit = cameraPos + d * t;
    s.surface = 1;
    normal = Point3(0.0f, 0.0f, 1.0f);
  }
  const Point3 toLight = lightPos - hit;
  const float distance = toLight.Length();
  const Point3 l = toLight / distance;
  float entry = 0.0f;
  int unused = 0;
  s.shadowed = hitsBox(hit, l, 1e-3f, distance, entry, unused);
  // Colour = Kd * diffuse, diffuse = light colour (white, intensity 1) times N . L; no ambient,
  // no specular (level 0), no self-illumination.
  s.value = s.shadowed ? 0.0f : diffuse * std::max(0.0f, DotProd(normal, l));
  return s;
}

struct PixelCheck {
  int checked[4] = {};  // per surface
  int shadowed = 0;
};

// Checks every pixel whose samples (the corners and centre of the pixel's sample area, rows
// rowLow to rowHigh of the full frame) all see one surface in one shadow state.
PixelCheck checkImage(Bitmap* bitmap, bool fields) {
  PixelCheck result;
  for (int y = 0; y < height; y++)
    for (int x = 0; x < width; x++) {
      const float rowLow = fields ? static_cast<float>(y / 2 * 2) : static_cast<float>(y);
      const float rowHigh = fields ? rowLow + 2.0f : rowLow + 1.0f;
      const float xs[3] = {static_cast<float>(x), x + 0.5f, x + 1.0f};
      const float ys[3] = {rowLow, 0.5f * (rowLow + rowHigh), rowHigh};
      Sample first = sampleAt(xs[0], ys[0]);
      bool uniform = true;
      float low = first.value, high = first.value;
      for (float sy : ys)
        for (float sx : xs) {
          const Sample s = sampleAt(sx, sy);
          uniform = uniform && s.surface == first.surface && s.shadowed == first.shadowed;
          low = std::min(low, s.value);
          high = std::max(high, s.value);
        }
      if (!uniform) continue;
      BMM_Color_fl p;
      bitmap->GetPixels(x, y, 1, &p);
      SCOPED_TRACE(::testing::Message() << "pixel " << x << ", " << y << " surface " << first.surface);
      EXPECT_GE(p.r, low - 1e-4f);
      EXPECT_LE(p.r, high + 1e-4f);
      EXPECT_FLOAT_EQ(p.g, p.r);
      EXPECT_FLOAT_EQ(p.b, p.r);
      EXPECT_FLOAT_EQ(p.a, 1.0f);
      result.checked[first.surface]++;
      if (first.shadowed) {
        result.shadowed++;
        EXPECT_EQ(p.r, 0.0f) << "a hard shadow is black without ambient light or GI";
      }
    }
  return result;
}

using rendertest::BitmapPtr;

class BoxAndPlane : public rendertest::RendererFixture {
protected:
  void SetUp() override {
    RendererFixture::SetUp();
    params.width = width;
    params.height = height;
    frame.ambient = Color(0.0f, 0.0f, 0.0f);
    block(imageSamplerBlockId)->SetValue(imageSampler_type, 0, 0);
    block(imageSamplerBlockId)->SetValue(filter_on, 0, 0);
    block(fixedSamplerBlockId)->SetValue(fixedRate_subdivs, 0, 1);
    block(giBlockId)->SetValue(gi_on, 0, 0);
    block(globalSwitchesBlockId)->SetValue(options_shadows, 0, 1);
    block(systemBlockId)->SetValue(system_region_x, 0, 8);

    StdMat2* grey = new StdMat2;
    INode* plane = scene.CreateObjectNode(CreatePlaneObject(400.0f, 400.0f), "Plane01");
    plane->SetMtl(grey);
    INode* box = scene.CreateObjectNode(CreateBoxObject(2.0f * boxHalf, 2.0f * boxHalf, boxHeight), "Box01");
    box->SetMtl(grey);
    GenLight* omni = new GenLight(OMNI_LGT);
    omni->SetShadow(TRUE);
    // Hard shadows from a point just off the surface, so that pixels fall on either side of the
    // box's exact shadow edge.
    KeloShadow* shadow = new KeloShadow;
    shadow->pblock->SetValue(shadow_bias, 0, 1e-3f);
    omni->SetShadowGenerator(shadow);
    Matrix3 lightTM(TRUE);
    lightTM.SetTrans(lightPos);
    scene.CreateObjectNode(omni, "Omni01")->SetNodeTM(0, lightTM);
    GenCamera* lens = new GenCamera(FREE_CAMERA);
    lens->SetFOV(0, fov);
    camera = scene.CreateObjectNode(lens, "Camera01");
    Matrix3 cameraTM(TRUE);
    cameraTM.SetTrans(cameraPos);
    camera->SetNodeTM(0, cameraTM);
  }

  BitmapPtr renderWith(int threads) { return std::move(renderFrames(threads, 1).front()); }

  // Frames rendered one after another in one sequence.
  std::vector<BitmapPtr> renderFrames(int threads, int count) {
    block(systemBlockId)->SetValue(system_numThreads, 0, threads);
    std::vector<BitmapPtr> frames;
    EXPECT_EQ(open(camera), 1);
    for (int i = 0; i < count; i++) {
      frames.push_back(rendertest::newBitmap(width, height));
      EXPECT_EQ(renderer->Render(0, frames.back().get(), frame, nullptr), 1);
    }
    close();
    return frames;
  }

  HostScene scene;
  INode* camera = nullptr;
  FrameRendParams frame;
};

TEST_F(BoxAndPlane, PixelsFollowTheStandardMaterialUnderTheLightWithAHardShadow) {
  BitmapPtr one = renderWith(1);
  const PixelCheck check = checkImage(one.get(), false);
  EXPECT_GT(check.checked[1], 100) << "lit and shadowed plane";
  EXPECT_GT(check.checked[2], 10) << "box top";
  EXPECT_GT(check.shadowed, 5);

  // The same image for 8 threads, pixel for pixel.
  BitmapPtr eight = renderWith(8);
  for (int y = 0; y < height; y++)
    for (int x = 0; x < width; x++) {
      BMM_Color_fl a, b;
      one->GetPixels(x, y, 1, &a);
      eight->GetPixels(x, y, 1, &b);
      ASSERT_EQ(a.r, b.r) << x << ", " << y;
      ASSERT_EQ(a.a, b.a) << x << ", " << y;
    }

  // The PNG holds the same pixels at 8 bits.
  TempFolder folder("kelo-boxplane");
  BitmapInfo file((folder / "boxplane.png").c_str());
  ASSERT_EQ(one->OpenOutput(&file), BMMRES_SUCCESS);
  ASSERT_EQ(one->Write(&file), BMMRES_SUCCESS);
  one->Close(&file);
  BMMRES status;
  BitmapPtr loaded(TheManager->Load(&file, &status));
  ASSERT_NE(loaded, nullptr);
  for (int y = 0; y < height; y++)
    for (int x = 0; x < width; x++) {
      BMM_Color_fl a, b;
      one->GetPixels(x, y, 1, &a);
      loaded->GetPixels(x, y, 1, &b);
      EXPECT_NEAR(b.r, a.r, 0.5f / 255.0f + 1e-6f) << x << ", " << y;
    }
}

TEST_F(BoxAndPlane, FieldRenderedFrameFillsEveryRowFromItsField) {
  params.fieldRender = TRUE;
  BitmapPtr bitmap = renderWith(2);
  const PixelCheck check = checkImage(bitmap.get(), true);
  EXPECT_GT(check.checked[1], 100);
  EXPECT_GT(check.shadowed, 3);
}

// "Dynamic" geometry puts each mesh into the scene as one primitive over a tree of its own; the
// renderer's ray server loads it when a ray first reaches it. The image is the static one, frame
// after frame, as the frame's on-demand geometry is unloaded and loaded again.
TEST_F(BoxAndPlane, DynamicGeometryRendersTheStaticImageInEveryFrame) {
  BitmapPtr fixed = renderWith(4);
  block(systemBlockId)->SetValue(system_instancedObjects, 0, 1);
  std::vector<BitmapPtr> frames = renderFrames(4, 1);
  for (BitmapPtr& frame : renderFrames(4, 2)) frames.push_back(std::move(frame));
  EXPECT_TRUE(logged("Creating render mesh for \"Box01\": fixed dynamic mesh"));
  for (const BitmapPtr& dynamic : frames) {
    checkImage(dynamic.get(), false);
    for (int y = 0; y < height; y++)
      for (int x = 0; x < width; x++) {
        BMM_Color_fl a, b;
        fixed->GetPixels(x, y, 1, &a);
        dynamic->GetPixels(x, y, 1, &b);
        ASSERT_NEAR(a.r, b.r, 1e-4f) << x << ", " << y;
        ASSERT_EQ(a.a, b.a) << x << ", " << y;
      }
  }
}

}  // namespace
