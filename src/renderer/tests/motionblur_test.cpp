// End to end: a flat box that moves along x during the shutter interval, seen from above through
// Open, Render and Close with motion blur on. The expected alpha of every pixel column follows
// from the box's projected edges: a point at screen position x is covered for the part of the
// shutter during which it lies between the moving edges, so the blur ramps are as wide as the
// projected travel. Without motion blur the same box renders sharp at its place at the shutter
// start.
#include "host/bitmap.h"
#include "host/camera.h"
#include "host/inode.h"
#include "host/primitives.h"
#include "host/scene.h"
#include "rendererfixture.h"

#include <algorithm>
#include <cmath>
#include <memory>
#include <vector>

namespace {

using namespace settings;

constexpr int width = 64, height = 16;
constexpr float fov = 1.04719755f;  // 60 degrees
constexpr float cameraHeight = 50.0f;
constexpr float boxSide = 24.0f, boxHeight = 2.0f;
// The box centre runs from startX at tick 0 to startX + travel at tick 160: the shutter interval
// of frame 0 with the default duration (1 frame) and centre (0.5).
constexpr float startX = -8.0f, travel = 16.0f;

// Pixels per world unit at the box's top, whose edges bound the silhouette while the box spans
// x = 0 (the near edges hide the far ones).
float pixelsPerUnit() {
  const float perPixel = std::tan(0.5f * fov) / (0.5f * width);
  return 1.0f / ((cameraHeight - boxHeight) * perPixel);
}

// The box's left and right screen edges at the shutter start, and their travel, in pixels.
struct Silhouette {
  float left, right, shift;
};

Silhouette silhouette() {
  const float s = pixelsPerUnit();
  return {0.5f * width + (startX - 0.5f * boxSide) * s, 0.5f * width + (startX + 0.5f * boxSide) * s, travel * s};
}

// The part of the shutter during which screen position x is covered, averaged over a pixel
// column; shift 0 is the still box.
float expectedCoverage(int column, const Silhouette& box) {
  constexpr int steps = 200;
  float sum = 0.0f;
  for (int i = 0; i < steps; i++) {
    const float x = column + (i + 0.5f) / steps;
    if (box.shift == 0.0f) {
      sum += x >= box.left && x <= box.right ? 1.0f : 0.0f;
      continue;
    }
    auto part = [&](float edge) { return std::clamp((x - edge) / box.shift, 0.0f, 1.0f); };
    sum += part(box.left) - part(box.right);
  }
  return sum / steps;
}

using rendertest::BitmapPtr;

class MovingBox : public rendertest::RendererFixture {
protected:
  void SetUp() override {
    RendererFixture::SetUp();
    params.width = width;
    params.height = height;
    block(imageSamplerBlockId)->SetValue(imageSampler_type, 0, 0);
    block(imageSamplerBlockId)->SetValue(filter_on, 0, 0);
    block(fixedSamplerBlockId)->SetValue(fixedRate_subdivs, 0, 6);
    block(giBlockId)->SetValue(gi_on, 0, 0);
    block(systemBlockId)->SetValue(system_numThreads, 0, 4);

    INode* box = scene.CreateObjectNode(CreateBoxObject(boxSide, boxSide, boxHeight), "Box01");
    Matrix3 tm(TRUE);
    tm.SetTrans(Point3(startX, 0.0f, 0.0f));
    box->SetNodeTM(0, tm);
    tm.SetTrans(Point3(startX + travel, 0.0f, 0.0f));
    box->SetNodeTM(160, tm);
    GenCamera* lens = new GenCamera(FREE_CAMERA);
    lens->SetFOV(0, fov);
    camera = scene.CreateObjectNode(lens, "Camera01");
    Matrix3 cameraTM(TRUE);
    cameraTM.SetTrans(Point3(0.0f, 0.0f, cameraHeight));
    camera->SetNodeTM(0, cameraTM);
  }

  BitmapPtr render(bool blur) {
    block(cameraBlockId)->SetValue(moblur_on, 0, blur ? 1 : 0);
    BitmapPtr bitmap = rendertest::newBitmap(width, height);
    EXPECT_EQ(open(camera), 1);
    EXPECT_EQ(renderer->Render(0, bitmap.get(), frame, nullptr), 1);
    close();
    return bitmap;
  }

  // Alpha per column, averaged over the rows (the box covers every row).
  static std::vector<float> columnAlpha(Bitmap* bitmap) {
    std::vector<float> alpha(width, 0.0f);
    for (int y = 0; y < height; y++)
      for (int x = 0; x < width; x++) {
        BMM_Color_fl p;
        bitmap->GetPixels(x, y, 1, &p);
        alpha[x] += p.a / height;
      }
    return alpha;
  }

  HostScene scene;
  INode* camera = nullptr;
  FrameRendParams frame;
};

// Both the raw moving triangles in the ray server's motion-blur tree and "Dynamic" geometry, whose
// moving mesh goes into the scene as one on-demand primitive over a motion-blur tree of its own.
TEST_F(MovingBox, BlurSpansTheProjectedTravelOverTheShutterInterval) {
  const Silhouette box = silhouette();
  for (int dynamic = 0; dynamic < 2; dynamic++) {
    SCOPED_TRACE(dynamic ? "dynamic geometry" : "static geometry");
    block(systemBlockId)->SetValue(system_instancedObjects, 0, dynamic);
    const std::vector<float> alpha = columnAlpha(render(true).get());
    for (int x = 0; x < width; x++) EXPECT_NEAR(alpha[x], expectedCoverage(x, box), 0.03f) << "column " << x;

    // The ramp at each edge (columns neither empty nor fully covered) is as wide as the travel.
    auto partial = [&](int x) { return alpha[x] > 0.02f && alpha[x] < 0.98f; };
    const int middle = static_cast<int>(0.5f * (box.right + box.left + box.shift));
    int leftRamp = 0, rightRamp = 0;
    for (int x = 0; x < middle; x++) leftRamp += partial(x);
    for (int x = middle; x < width; x++) rightRamp += partial(x);
    EXPECT_NEAR(leftRamp, box.shift, 1.5f);
    EXPECT_NEAR(rightRamp, box.shift, 1.5f);
  }
  EXPECT_TRUE(logged("Creating render mesh for \"Box01\": moving dynamic mesh"));
}

TEST_F(MovingBox, StillRenderIsSharpAtTheShutterStart) {
  const Silhouette box = silhouette();
  const std::vector<float> alpha = columnAlpha(render(false).get());
  int partialColumns = 0;
  for (int x = 0; x < width; x++) {
    EXPECT_NEAR(alpha[x], expectedCoverage(x, Silhouette{box.left, box.right, 0.0f}), 0.05f) << "column " << x;
    partialColumns += alpha[x] > 0.02f && alpha[x] < 0.98f;
  }
  EXPECT_LE(partialColumns, 2) << "only the columns that the two edges cross";
}

}  // namespace
