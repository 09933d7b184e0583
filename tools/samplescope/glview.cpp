/*
 * Wraps an OpenGL context and draws coloured lines and triangles in immediate mode. attach or
 * initOffscreen obtains a device context, and setUpContext makes a GL context current on it, which
 * the later GL calls rely on. A frame runs beginFrame, the draw calls, then present; release ends
 * the use of the view. attach leaves the far distance alone, so it has to be set above 0 before
 * beginFrame derives the depth range from it.
 */
#include "glview.h"

#include "lensik/cameraprojection.h"
#include "wgl.h"
#include "wingdi.h"
#include "winwindow.h"

namespace {

using KUtils::Color;
using KUtils::Vector;

void vertex(const Vector& p) { glVertex3f(p.x, p.y, p.z); }
void normal(const Vector& n) { glNormal3f(n.x, n.y, n.z); }
void colour(const Color& c) { glColor3f(c.r, c.g, c.b); }

void setLight(GLenum light, const Vector& position, const GLfloat (&diffuse)[4]) {
  const GLfloat where[4] = {position.x, position.y, position.z, 1.0f};
  // w = 1 makes this a point light, and GL transforms the position by the model-view matrix
  // current at this call.
  glLightfv(light, GL_POSITION, where);
  glLightfv(light, GL_DIFFUSE, diffuse);
  glLightfv(light, GL_SPECULAR, diffuse);
  glEnable(light);
}

}  // namespace

bool GlView::initOffscreen(int width, int height) {
  dc_ = CreateCompatibleDC(nullptr);
  BITMAPINFO info{};
  info.bmiHeader.biSize = sizeof info.bmiHeader;
  info.bmiHeader.biWidth = width;
  info.bmiHeader.biHeight = height;
  info.bmiHeader.biPlanes = 1;
  info.bmiHeader.biBitCount = 32;
  info.bmiHeader.biCompression = BI_RGB;
  dib_ = CreateDIBSection(dc_, &info, DIB_RGB_COLORS, &bits_, nullptr, 0);
  if (dc_ == nullptr || dib_ == nullptr) return false;
  replaced_ = SelectObject(dc_, dib_);
  offscreen_ = true;
  width_ = width;
  height_ = height;
  if (!setUpContext(PFD_DRAW_TO_BITMAP)) return false;
  glViewport(0, 0, width, height);
  farDistance_ = 1000.0f;
  return true;
}

void GlView::setBackground(const Color& background) {
  glClearColor(background.r, background.g, background.b, 1.0f);
  // GL clamps the clear depth to 1, the far plane, so whatever lies inside the view volume passes
  // the depth test against cleared pixels.
  glClearDepth(10000.0);
}

void GlView::setCamera(const lensik::CameraProjection* camera) { camera_ = camera; }

void GlView::drawLine(const Vector& p0, const Vector& p1, const Color& c) {
  // Each draw call sets lighting for itself, so lit and unlit primitives can be mixed in any
  // order.
  glDisable(GL_LIGHTING);
  glBegin(GL_LINES);
  colour(c);
  vertex(p0);
  vertex(p1);
  glEnd();
}

void GlView::drawLitLine(const Vector& p0, const Vector& p1, const Vector& normal0, const Vector& normal1,
                         const Color& c) {
  glEnable(GL_LIGHTING);
  glBegin(GL_LINES);
  colour(c);
  // glVertex takes the normal and colour current at that moment, so each normal goes before its
  // vertex.
  normal(normal0);
  vertex(p0);
  normal(normal1);
  vertex(p1);
  glEnd();
}

void GlView::drawLitTriangle(const Vector& p0, const Vector& p1, const Vector& p2, const Vector& normal0,
                             const Vector& normal1, const Vector& normal2, const Color& c) {
  glEnable(GL_LIGHTING);
  glBegin(GL_TRIANGLES);
  colour(c);
  normal(normal0);
  vertex(p0);
  normal(normal1);
  vertex(p1);
  normal(normal2);
  vertex(p2);
  glEnd();
}

bool GlView::attach(HWND window) {
  window_ = window;
  dc_ = GetDC(window);
  offscreen_ = false;
  if (!setUpContext(PFD_DRAW_TO_WINDOW | PFD_DOUBLEBUFFER)) return false;
  RECT client;
  GetClientRect(window, &client);
  width_ = client.right - client.left;
  height_ = client.bottom - client.top;
  return true;
}

bool GlView::setUpContext(DWORD drawFlags) {
  PIXELFORMATDESCRIPTOR format{};
  format.nSize = sizeof format;
  format.nVersion = 1;
  format.dwFlags = PFD_SUPPORT_OPENGL | drawFlags;
  format.iPixelType = PFD_TYPE_RGBA;
  format.cColorBits = 24;
  format.cDepthBits = 32;
  format.cStencilBits = 8;
  format.iLayerType = PFD_MAIN_PLANE;
  const int chosen = ChoosePixelFormat(dc_, &format);
  // The device context must have its pixel format before wglCreateContext can make a context for
  // it.
  if (chosen == 0 || !SetPixelFormat(dc_, chosen, &format)) return false;
  context_ = wglCreateContext(dc_);
  return context_ != nullptr && wglMakeCurrent(dc_, context_);
}

void GlView::resize() {
  RECT client;
  GetClientRect(window_, &client);
  width_ = client.right - client.left;
  height_ = client.bottom - client.top;
  // Made current again, the context's buffer takes the window's new size.
  wglMakeCurrent(dc_, context_);
  glViewport(0, 0, width_, height_);
}

void GlView::beginFrame() {
  glClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT);
  glMatrixMode(GL_PROJECTION);
  glLoadIdentity();
  // Integer division would turn 800 / 600 into 1, hence the cast; a height of 0 falls back to 1.0
  // instead of dividing by zero.
  const double aspect = height_ > 0 ? static_cast<double>(width_) / height_ : 1.0;
  // The near plane follows the far one: a far distance of 1000 puts it at 1, and anything closer
  // is clipped.
  gluPerspective(45.0, aspect, 0.001 * farDistance_, farDistance_);
  glMatrixMode(GL_MODELVIEW);
  glLoadIdentity();
  // Without a camera the view sits at the origin, looking along +y with z up.
  const Vector position = camera_ ? camera_->position : Vector(0, 0, 0);
  const Vector forward = camera_ ? camera_->forward : Vector(0, 1, 0);
  const Vector right = camera_ ? camera_->right : Vector(1, 0, 0);
  const Vector up = camera_ ? camera_->up : Vector(0, 0, 1);
  const Vector look = position + forward;
  gluLookAt(position.x, position.y, position.z, look.x, look.y, look.z, up.x, up.y, up.z);

  glEnable(GL_DEPTH_TEST);
  glDepthFunc(GL_LEQUAL);
  glCullFace(GL_BACK);
  // Both sides of a triangle are drawn, and the two-sided light model below reverses the normal
  // for back faces.
  glDisable(GL_CULL_FACE);

  glEnable(GL_LIGHTING);
  glLightModeli(GL_LIGHT_MODEL_LOCAL_VIEWER, GL_TRUE);
  glLightModeli(GL_LIGHT_MODEL_TWO_SIDE, GL_TRUE);
  const GLfloat ambient[4] = {0.2f, 0.2f, 0.2f, 1.0f};
  glLightModelfv(GL_LIGHT_MODEL_AMBIENT, ambient);
  // Given after the model-view is set, the positions are world points.
  const GLfloat warm[4] = {0.5f, 0.5f, 0.4f, 1.0f};
  const GLfloat cool[4] = {0.4f, 0.4f, 0.5f, 1.0f};
  // The lights move with the camera, above and behind it on either side: the default frame puts
  // them at (1, -1, 1) and (-1, -1, 1).
  setLight(GL_LIGHT0, position + right - forward + up, warm);
  setLight(GL_LIGHT1, position - right - forward + up, cool);

  // Lets glColor3f set the ambient and diffuse material; without it lit primitives would ignore
  // their colour.
  glEnable(GL_COLOR_MATERIAL);
  glColorMaterial(GL_FRONT_AND_BACK, GL_AMBIENT_AND_DIFFUSE);
  const GLfloat specular[4] = {1.0f, 1.0f, 1.0f, 1.0f};
  glMaterialfv(GL_FRONT_AND_BACK, GL_SPECULAR, specular);
  glMaterialf(GL_FRONT_AND_BACK, GL_SHININESS, 50.0f);
}

void GlView::drawTriangle(const Vector& p0, const Vector& p1, const Vector& p2, const Color& c) {
  glDisable(GL_LIGHTING);
  glBegin(GL_TRIANGLES);
  colour(c);
  vertex(p0);
  vertex(p1);
  vertex(p2);
  glEnd();
}

void GlView::present(HDC dc) {
  // GL has to finish drawing into the bitmap before GDI copies from it.
  glFinish();
  if (offscreen_) {
    if (dc) BitBlt(dc, 0, 0, width_, height_, dc_, 0, 0, SRCCOPY);
  } else {
    SwapBuffers(dc_);
  }
}

void GlView::release() {
  wglMakeCurrent(nullptr, nullptr);
  if (context_) wglDeleteContext(context_);
  context_ = nullptr;
  if (offscreen_) {
    // GDI does not delete a bitmap still selected into a device context, so the earlier one goes
    // back in first.
    if (replaced_) SelectObject(dc_, replaced_);
    DeleteDC(dc_);
    if (dib_) DeleteObject(dib_);
    dib_ = nullptr;
    bits_ = nullptr;
  } else if (window_) {
    // A device context from GetDC is given back with ReleaseDC, while the one from
    // CreateCompatibleDC is deleted.
    ReleaseDC(window_, dc_);
  }
  dc_ = nullptr;
}
