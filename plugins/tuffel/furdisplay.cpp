/*
 * Draws a fur object in a viewport and works out the world box of its icon and label. drawFur
 * first sets the icon frame as the window's transform, which drawIcon and drawLabel rely on;
 * drawStrands then replaces it, so the strands have to come last. furIconWorldBox starts from the
 * same frame, which keeps the box in line with what is drawn.
 */
#include "furdisplay.h"

#include "furpreview.h"

#include "driver/hostvalues.h"
#include "host/graphicswindow.h"
#include "host/inode.h"
#include "host/viewexp.h"
#include "proxy/objectviewport.h"

#include <algorithm>
#include <cstddef>

namespace fur {

namespace {

constexpr char label[] = "KeloFur";

// Corners 0 to 3 of the square, its centre (the base), the tip of the stem, and the ends of the
// tuft strokes, 0.8 * tip + 0.2 * corner k.
constexpr float iconPoints[][3] = {{-40, -40, 0}, {40, -40, 0}, {40, 40, 0}, {-40, 40, 0}, {0, 0, 0},
                                   {0, 0, 40},    {-8, -8, 32}, {8, -8, 32}, {8, 8, 32},   {-8, 8, 32}};
// Indices into iconPoints, as are the numbers in the two tables below.
constexpr int base = 4;
constexpr int tip = 5;
// Both triangles run the same way round, so the normals computed in drawIcon both point along +z.
constexpr int iconTriangles[][3] = {{0, 1, 2}, {2, 3, 0}};
// Sides, diagonals, stem, tufts.
constexpr int iconSegments[][2] = {{0, 1}, {1, 2}, {2, 3}, {3, 0}, {0, 2}, {1, 3},
                                   {base, tip}, {tip, 6}, {tip, 7}, {tip, 8}, {tip, 9}};

Point3 iconPoint(int i) { return Point3(iconPoints[i][0], iconPoints[i][1], iconPoints[i][2]); }

void drawIcon(GraphicsWindow &gw, const Point3 &colour) {
  gw.setColor(FILL_COLOR, colour);
  gw.startTriangles();
  for (const auto &triangle : iconTriangles) {
    Point3 corners[3] = {iconPoint(triangle[0]), iconPoint(triangle[1]), iconPoint(triangle[2])};
    const Point3 normal = Normalize(CrossProd(corners[1] - corners[0], corners[2] - corners[1]));
    Point3 normals[3] = {normal, normal, normal};
    Point3 uvw[3] = {};
    gw.triangleN(corners, normals, uvw);
  }
  gw.endTriangles();
  gw.setColor(LINE_COLOR, colour);
  gw.startSegments();
  for (const auto &segment : iconSegments) {
    Point3 ends[2] = {iconPoint(segment[0]), iconPoint(segment[1])};
    gw.segment(ends, 1);
  }
  gw.endSegments();
}

// The label centred on the object's origin, white over a black shadow one pixel to its lower
// right.
void drawLabel(GraphicsWindow &gw) {
  const Point3 origin = iconPoint(base);
  IPoint3 at;
  // Projects through the window's current transform, so the icon frame must still be set here.
  gw.transPoint(&origin, &at);
  SIZE size;
  gw.getTextExtents(label, &size);
  at.x -= size.cx / 2;
  at.y -= size.cy / 2;
  gw.setColor(TEXT_COLOR, 0.0f, 0.0f, 0.0f);
  gw.wText(&at, label);
  // Drawn second so that it covers the shadow. The shadow sits at the centred position, and the
  // white text is the one moved by a pixel.
  IPoint3 over(at.x - 1, at.y - 1, at.z);
  gw.setColor(TEXT_COLOR, 1.0f, 1.0f, 1.0f);
  gw.wText(&over, label);
}

// The cached points are in world space: last strand first, each from its tip back to its root.
void drawStrands(GraphicsWindow &gw, const Point3 &colour, const FurPreview &preview) {
  // TRUE makes an identity matrix, so the points pass through unchanged instead of being moved by
  // the icon frame.
  gw.setTransform(Matrix3(TRUE));
  gw.setColor(LINE_COLOR, colour);
  gw.startSegments();
  for (int i = preview.count() - 1; i >= 0; i--) {
    const PreviewStrand &strand = preview.strand(i);
    // A strand of n knots gives n - 1 segments, so one with fewer than two knots draws nothing.
    for (int j = strand.numKnots - 1; j >= 1; j--) {
      Point3 ends[2] = {toPoint3(strand.points[static_cast<size_t>(j)]),
                        toPoint3(strand.points[static_cast<size_t>(j - 1)])};
      gw.segment(ends, 1);
    }
  }
  gw.endSegments();
}

}  // namespace

Matrix3 furIconFrame(TimeValue t, INode *node, ViewExp &view) {
  Matrix3 frame = node->GetObjectTM(t);
  frame.NoScale();
  // Scaling with the view's world width keeps the icon at a constant share of the view. With an
  // object size of 1 and a width of 720, s is 2, so the 80-unit square spans 160, or 2/9 of the
  // width, and zooming leaves that share unchanged.
  const float s = view.NonScalingObjectSize() * view.GetVPWorldWidth(frame.GetTrans()) / 360.0f;
  frame.Scale(Point3(s, s, s));
  return frame;
}

Box3 furIconBox() { return Box3(Point3(-40.0f, -40.0f, 0.0f), Point3(40.0f, 40.0f, 40.0f)); }

Box3 furIconWorldBox(TimeValue t, INode *node, ViewExp &view) {
  const Matrix3 frame = furIconFrame(t, node, view);
  Box3 box = furIconBox() * frame;
  SIZE size;
  view.getGW()->getTextExtents(label, &size);
  const Point3 position = frame.GetTrans();
  // The halving is done in whole pixels: a label of 41 by 13 gives 20.
  const float margin = static_cast<float>(std::max(size.cx, size.cy) / 2) *
                       view.GetScreenScaleFactor(position) / 360.0f;
  // Adding two opposite corners makes the box take in a cube around the position. The label faces
  // the screen, so its direction in world space varies with the view, and the same margin is
  // needed on every axis.
  box += position - Point3(margin, margin, margin);
  box += position + Point3(margin, margin, margin);
  return box;
}

void drawFur(TimeValue t, INode *node, ViewExp &view, const FurPreview &preview) {
  GraphicsWindow &gw = *view.getGW();
  gw.setTransform(furIconFrame(t, node, view));
  const Point3 colour = nodeViewportColour(node);
  drawIcon(gw, colour);
  drawLabel(gw);
  drawStrands(gw, colour, preview);
}

}  // namespace fur
