#include "sampleview.h"

#include "samplescope/irradiancemap/irradiancemap.h"
#include "winsysmetrics.h"
#include "winuser.h"
#include "winwindow.h"
#include "wingdi.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <memory>

using KUtils::IrradianceSample;
using KUtils::Vector;

namespace {

struct MapDeleter {
  void operator()(KUtils::IrradianceMap* map) const { KUtils::deleteDefaultIrradianceMap(map); }
};
using MapHandle = std::unique_ptr<KUtils::IrradianceMap, MapDeleter>;

// Packed colours: signed mantissa bytes red, green, blue, then the exponent byte.
constexpr uint32_t packed(int red, int green, int blue, int exponent) {
  return static_cast<uint32_t>(static_cast<uint8_t>(red)) | static_cast<uint32_t>(static_cast<uint8_t>(green)) << 8 |
         static_cast<uint32_t>(static_cast<uint8_t>(blue)) << 16 | static_cast<uint32_t>(exponent) << 24;
}

IrradianceSample sample(const Vector& position, const Vector& normal, float size, uint32_t color) {
  IrradianceSample s;
  s.position = position;
  s.normal = normal;
  s.size = size;
  s.color = color;
  return s;
}

MapHandle mapOf(std::initializer_list<IrradianceSample> samples) {
  MapHandle map(KUtils::newDefaultIrradianceMap());
  for (const IrradianceSample& s : samples) map->addSample(&s);
  return map;
}

void expectNear(const Vector& actual, const Vector& expected, float tolerance = 1e-5f) {
  EXPECT_NEAR(actual.x, expected.x, tolerance);
  EXPECT_NEAR(actual.y, expected.y, tolerance);
  EXPECT_NEAR(actual.z, expected.z, tolerance);
}

float dot(const Vector& a, const Vector& b) { return a.x * b.x + a.y * b.y + a.z * b.z; }

// The view's picture, copied by present onto a top-down DIB section: row 0 is the top.
struct Picture {
  Picture(GlView& view, int width, int height) : width(width) {
    dc = CreateCompatibleDC(nullptr);
    BITMAPINFO info{};
    info.bmiHeader = {sizeof(BITMAPINFOHEADER), width, -height, 1, 32, BI_RGB, 0, 0, 0, 0, 0};
    bitmap = CreateDIBSection(dc, &info, DIB_RGB_COLORS, reinterpret_cast<void**>(&bits), nullptr, 0);
    SelectObject(dc, bitmap);
    view.present(dc);
  }
  ~Picture() {
    DeleteDC(dc);
    DeleteObject(bitmap);
  }
  DWORD at(int x, int y) const { return bits[y * width + x] & 0xffffff; }
  // Whether each channel is within one step of the colour's (OpenGL may round 0.5 either way).
  bool near(int x, int y, DWORD colour) const {
    for (int shift : {0, 8, 16})
      if (std::abs(static_cast<int>((at(x, y) >> shift) & 0xff) - static_cast<int>((colour >> shift) & 0xff)) > 1)
        return false;
    return true;
  }

  int width;
  HDC dc;
  HBITMAP bitmap;
  DWORD* bits = nullptr;
};

}  // namespace

TEST(SampleDisc, LiesInTheTangentPlane) {
  for (const Vector& n : {Vector(0, 0, 1), Vector(1, 0, 0), Vector(0.643782f, 0.98432f, 0.324632f) / 1.2203f}) {
    Vector u, w;
    discAxes(KUtils::normalize(n), &u, &w);
    EXPECT_NEAR(u.length(), 1.0f, 1e-5f);
    EXPECT_NEAR(w.length(), 1.0f, 1e-5f);
    EXPECT_NEAR(dot(u, n), 0.0f, 1e-5f);
    EXPECT_NEAR(dot(w, n), 0.0f, 1e-5f);
    EXPECT_NEAR(dot(u, w), 0.0f, 1e-5f);
  }
}

TEST(SampleDisc, ColourIsThePackedIrradiance) {
  KUtils::Color bright = discColor(sample(Vector(0, 0, 0), Vector(0, 0, 1), 1, packed(64, 32, 16, 129)));
  EXPECT_FLOAT_EQ(bright.r, 1.0f);
  EXPECT_FLOAT_EQ(bright.g, 0.5f);
  EXPECT_FLOAT_EQ(bright.b, 0.25f);
  KUtils::Color negative = discColor(sample(Vector(0, 0, 0), Vector(0, 0, 1), 1, packed(-64, 0, 0, 129)));
  EXPECT_FLOAT_EQ(negative.r, -1.0f);
  EXPECT_FLOAT_EQ(negative.g, 0.0f);
}

TEST(SampleView, FramesOnTheSamplesBox) {
  MapHandle map = mapOf({sample(Vector(0, 0, 0), Vector(0, 0, 1), 1, 0), sample(Vector(2, 2, 1), Vector(0, 0, 1), 1, 0)});
  SampleView view;
  expectNear(view.eye(), Vector(0, -200, 100));
  view.frame(map.get());
  expectNear(view.target(), Vector(1, 1, 0.5f));
  expectNear(view.eye(), Vector(1, -2, 2));
  EXPECT_FLOAT_EQ(view.glView().farDistance(), 12.0f);
  const lensik::CameraProjection& camera = view.camera();
  expectNear(camera.position, Vector(1, -2, 2));
  expectNear(camera.forward, KUtils::normalize(Vector(0, 3, -1.5f)));
  expectNear(camera.right, Vector(1, 0, 0));
  expectNear(camera.up, KUtils::normalize(Vector(0, 1.5f, 3)));
}

// Two discs of radius 0.5 facing the eye at x = -1 and x = 1. The framed eye (0, -2, 1) looks at
// the origin, so both lie on the picture's middle row, each at depth sqrt(5) and 1 to the side:
// with a 45-degree vertical field over 100 rows and aspect 2, at x = 100 -+ 100 / (2 sqrt(5)
// tan(22.5)) = 100 -+ 54, their radius some 25 pixels.
TEST(SampleView, DrawsDiscsWhereTheFramedViewPutsThem) {
  MapHandle map = mapOf({sample(Vector(-1, 0, 0), Vector(0, -1, 0), 6.25f, packed(64, 32, 16, 129)),
                         sample(Vector(1, 0, 0), Vector(0, -1, 0), 6.25f, packed(-64, 0, 0, 129))});
  SampleView view;
  ASSERT_TRUE(view.initOffscreen(200, 100));
  view.frame(map.get());
  EXPECT_FLOAT_EQ(view.glView().farDistance(), 8.0f);
  view.redraw(map.get());
  Picture picture(view.glView(), 200, 100);
  const DWORD orange = 0xff8040, black = 0x000000, grey = 0x404040;
  for (int dx : {-12, 0, 12}) EXPECT_TRUE(picture.near(46 + dx, 50, orange)) << dx;
  for (int dy : {-12, 0, 12}) EXPECT_TRUE(picture.near(46, 50 + dy, orange)) << dy;
  EXPECT_EQ(picture.at(154, 50), black);
  for (auto [x, y] : {std::pair{100, 50}, {0, 0}, {199, 99}, {46, 85}, {46, 15}, {10, 50}})
    EXPECT_EQ(picture.at(x, y), grey) << x << "," << y;
  view.release();
}

TEST(SampleView, EmptyMapShowsTheBackground) {
  MapHandle map(KUtils::newDefaultIrradianceMap());
  SampleView view;
  ASSERT_TRUE(view.initOffscreen(16, 8));
  view.frame(map.get());
  view.redraw(map.get());
  Picture picture(view.glView(), 16, 8);
  for (int y = 0; y < 8; ++y)
    for (int x = 0; x < 16; ++x) EXPECT_EQ(picture.at(x, y), 0x404040u);
  view.release();
}

namespace {

LRESULT CALLBACK plainProcedure(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
  return DefWindowProcA(window, message, wParam, lParam);
}

LPARAM at(int x, int y) { return static_cast<LPARAM>((y & 0xffff) << 16 | (x & 0xffff)); }

// A view attached to a window, framed on a box whose centre is the origin.
class SampleViewDrag : public ::testing::Test {
 protected:
  void SetUp() override {
    WNDCLASSEXA windowClass{};
    windowClass.cbSize = sizeof windowClass;
    windowClass.lpfnWndProc = plainProcedure;
    windowClass.lpszClassName = "SampleViewTest";
    RegisterClassExA(&windowClass);
    window = CreateWindowExA(0, "SampleViewTest", "", WS_OVERLAPPEDWINDOW, 100, 100, 64, 40, nullptr, nullptr,
                             nullptr, nullptr);
    ASSERT_TRUE(view.attach(window));
    map = mapOf({sample(Vector(-1, -1, -1), Vector(0, 0, 1), 1, 0), sample(Vector(1, 1, 1), Vector(0, 0, 1), 1, 0)});
    view.frame(map.get());
  }
  void TearDown() override {
    view.release();
    DestroyWindow(window);
    UnregisterClassA("SampleViewTest", nullptr);
  }
  void send(UINT message, int x, int y, WPARAM keys = 0) { view.mouseMessage(message, keys, at(x, y), map.get()); }
  float distance() const { return (view.eye() - view.target()).length(); }

  HWND window = nullptr;
  SampleView view;
  MapHandle map;
};

}  // namespace

TEST_F(SampleViewDrag, DollyScalesTheDistanceByPixels) {
  const float start = distance();
  send(WM_RBUTTONDOWN, 20, 30);
  EXPECT_EQ(GetCapture(), window);
  send(WM_MOUSEMOVE, 20, 130);  // 100 pixels down: away
  EXPECT_NEAR(distance() / start, std::pow(0.99f, -100.0f), 1e-3f);
  send(WM_MOUSEMOVE, 20, 30);
  send(WM_MOUSEMOVE, 20, -70);  // 100 pixels up from the start: closer
  EXPECT_NEAR(distance() / start, 0.366f, 1e-3f);
  send(WM_RBUTTONUP, 20, -70);
  EXPECT_EQ(GetCapture(), nullptr);
  expectNear(view.target(), Vector(0, 0, 0));
}

TEST_F(SampleViewDrag, OtherButtonsDoNotInterruptADrag) {
  send(WM_RBUTTONDOWN, 10, 10);
  send(WM_LBUTTONDOWN, 10, 10);
  EXPECT_EQ(view.drags().current().mode, DragStack::dollyDrag);
  send(WM_LBUTTONUP, 10, 10);
  EXPECT_EQ(view.drags().current().mode, DragStack::dollyDrag);
  send(WM_RBUTTONUP, 10, 10);
  EXPECT_EQ(view.drags().current().mode, DragStack::noDrag);
  send(WM_LBUTTONDOWN, 10, 10, MK_SHIFT);
  EXPECT_EQ(view.drags().current().mode, DragStack::panDrag);
  send(WM_MBUTTONUP, 10, 10);
  EXPECT_EQ(view.drags().current().mode, DragStack::noDrag);
}

// 150 pixels to the left turn the eye 90 degrees about the world's z axis through the target.
TEST_F(SampleViewDrag, OrbitTurnsAboutTheTarget) {
  const Vector before = view.eye();
  send(WM_LBUTTONDOWN, 30, 20);
  send(WM_MOUSEMOVE, -120, 20);
  send(WM_LBUTTONUP, -120, 20);
  expectNear(view.eye(), Vector(-before.y, before.x, before.z), 1e-4f);
  expectNear(view.camera().position, view.eye());
}

// The samples follow the cursor: a drag to the right moves eye and target left by 0.002 of
// their distance per pixel.
TEST_F(SampleViewDrag, PanMovesEyeAndTarget) {
  const float d = distance();
  const Vector eye = view.eye();
  send(WM_MBUTTONDOWN, 10, 10);
  send(WM_MOUSEMOVE, 110, 10);
  send(WM_MBUTTONUP, 110, 10);
  expectNear(view.target(), Vector(-0.2f * d, 0, 0), 1e-4f);
  expectNear(view.eye(), eye + Vector(-0.2f * d, 0, 0), 1e-4f);
}

// Past the screen's right edge the cursor jumps to the left edge, and the drag goes on.
TEST_F(SampleViewDrag, DragWrapsAtTheScreenEdge) {
  send(WM_RBUTTONDOWN, 10, 10);
  const int width = GetSystemMetrics(SM_CXSCREEN);
  send(WM_MOUSEMOVE, width - 100, 10);  // window at x 100: screen x = width
  POINT cursor;
  GetCursorPos(&cursor);
  EXPECT_EQ(cursor.x, 5);
  EXPECT_EQ(view.drags().current().lastX, width - 100 + 5 - width);
  send(WM_RBUTTONUP, 10, 10);
}

// The lit and unlit primitives of the view leave their colour where they are drawn.
TEST(GlView, DrawsLinesAndLitTriangles) {
  lensik::CameraProjection camera;
  camera.setLookAt(Vector(0, -5, 0), Vector(0, 0, 0), Vector(0, 0, 1));
  GlView view;
  ASSERT_TRUE(view.initOffscreen(40, 40));
  view.setCamera(&camera);
  view.setBackground(KUtils::Color(0, 0, 0));
  view.setFarDistance(100.0f);
  view.beginFrame();
  const Vector toEye(0, -1, 0);
  view.drawLitTriangle(Vector(-1, 0, -1), Vector(1, 0, -1), Vector(0, 0, 1), toEye, toEye, toEye,
                       KUtils::Color(1, 1, 1));
  view.drawLine(Vector(-1.9f, -1, 1.5f), Vector(1.9f, -1, 1.5f), KUtils::Color(0, 1, 0));
  Picture picture(view, 40, 40);
  const DWORD lit = picture.at(20, 22);
  EXPECT_GT(lit & 0xff, 0x20u);  // lit by the two lights and the ambient light
  EXPECT_EQ(picture.at(2, 22), 0u);
  bool lineSeen = false;
  for (int y = 0; y < 40; ++y) lineSeen = lineSeen || picture.at(20, y) == 0x00ff00;
  EXPECT_TRUE(lineSeen);
  view.release();
}
