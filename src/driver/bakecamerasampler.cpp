/*
 * Shades a mesh into its texture layout: an image position becomes a point in UV space, and the
 * triangle found there tells which surface point to shade. traceCamera first casts a ray through
 * the UV tree and, on a miss, looks for the nearest corner or edge within the bake margin. Both
 * searches return a triangle with barycentric weights, which traceCamera turns into a hit on the
 * target mesh and hands to the core's shading directly, without tracing the scene. The background
 * is added last, weighted by the transparency that is left.
 */
#include "driver/bakecamerasampler.h"

#include "driver/hostvalues.h"
#include "driver/kelo.h"
#include "driver/sequencedata.h"
#include "geometry/defaultshadedata.h"
#include "geometry/staticmeshinfo.h"
#include "geometry/statictransformedmesh.h"
#include "host/inode.h"
#include "raycast/bakesdtree.h"
#include "raycast/meshsdtree.h"
#include "raycast/statictriangle.h"
#include "sobrane/intersectiondata.h"
#include "sobrane/kelocontext.h"
#include "sobrane/keloframedata.h"
#include "sobrane/kelorenderer.h"
#include "sobrane/raycastrecord.h"
#include "sobrane/shadefragment.h"

using KUtils::Vector;

namespace {

using Node = SDTreeNodeOf<BakeUVTriangle>;

// The rays start below the texture plane and end well beyond it.
constexpr float kRayStart = -12.8f;
// Measured from the start at -12.8, so the ray ends at z = 38.4.
constexpr double kRayLength = 51.2;

// The weights of a nearest corner, leaning into the triangle.
constexpr Vector kCornerWeights[3] = {
    {0.999998f, 1e-6f, 1e-6f}, {1e-6f, 0.999998f, 1e-6f}, {1e-6f, 1e-6f, 0.999998f}};

// The edges measured by the margin search: their corners, and which weight grows with the
// parameter s, which shrinks, and which stays at 2e-6.
struct EdgeWeights {
  int from, to, unused;
};
constexpr EdgeWeights kEdges[3] = {{0, 1, 2}, {0, 2, 1}, {1, 2, 0}};

void corners(const BakeUVTriangle& triangle, Vector out[3]) {
  out[0] = triangle.p0;
  out[1] = triangle.p0 + triangle.e1;
  out[2] = triangle.p0 + triangle.e2;
}

// Recurses into one child and loops on the other. closest and best are shared by the whole walk,
// so a hit in one branch shortens the ray for the branches after it. A null node ends the loop,
// which leaves best untouched for an empty tree.
void castThrough(const Node* node, const KUtils::RaycastRecord& rc, double& closest, BakeUVHit& best) {
  while (node) {
    if (node->flags == Node::kLeaf) {
      for (int i = 0; i < node->leaf.count; i++) {
        const BakeUVTriangle& triangle = *node->leaf.faces[i];
        Vector c[3];
        corners(triangle, c);
        double t, b1, b2;
        if (!MeshSDTree::hitFace(rc, toPoint3(c[0]), toPoint3(c[1]), toPoint3(c[2]), 0.0, closest, t, b1, b2))
          continue;
        closest = t;
        // b1 and b2 belong to the corners at p0 + e1 and p0 + e2; p0 gets the remainder, so the
        // weights add up to 1.
        best = BakeUVHit{&triangle, Vector(static_cast<float>(1.0 - b1 - b2), static_cast<float>(b1),
                                          static_cast<float>(b2))};
      }
      return;
    }
    // In an inner node flags holds the split axis: 0, 1 or 2 for x, y or z.
    int axis = node->flags;
    float at = rc.origin[axis];
    // The ray runs along z: it passes both sides of a z plane, nearest first, and one side of
    // an x or y plane, or both when it lies in the plane.
    if (axis == 2 || at == node->split) {
      castThrough(node->children[0], rc, closest, best);
      node = node->children[1];
    } else {
      node = node->children[at < node->split ? 0 : 1];
    }
  }
}

// best is a squared distance, both the search limit on entry and the running minimum. The
// comparisons are strict, so a feature exactly at the limit is not taken, the first of several
// equal ones wins, and a limit of 0 finds nothing.
void nearestIn(const Node* node, const Vector& p, float& best, BakeUVHit& found) {
  while (node) {
    if (node->flags == Node::kLeaf) {
      for (int i = 0; i < node->leaf.count; i++) {
        const BakeUVTriangle& triangle = *node->leaf.faces[i];
        Vector c[3];
        corners(triangle, c);
        for (int k = 0; k < 3; k++) {
          float d2 = (p - c[k]).lengthSqr();
          if (d2 < best) {
            best = d2;
            found = BakeUVHit{&triangle, kCornerWeights[k]};
          }
        }
        for (const EdgeWeights& edge : kEdges) {
          Vector along = c[edge.to] - c[edge.from];
          float length2 = along.lengthSqr();
          // An edge of zero length would divide by zero below; its corners have already been
          // measured.
          if (length2 == 0.0f) continue;
          float s = ((p - c[edge.from]) * along) / length2;
          // Projections beyond the ends are left to the corner test. The negated form also rejects
          // a NaN.
          if (!(s > 0.0f && s < 1.0f)) continue;
          float d2 = (p - (c[edge.from] + along * s)).lengthSqr();
          if (d2 >= best) continue;
          best = d2;
          Vector weights;
          // The small shifts cancel out, so the weights still add up to 1: s = 0.25 gives
          // 0.749999, 0.249999 and 0.000002.
          weights[edge.from] = 0.999999f - s;
          weights[edge.to] = s - 1e-6f;
          weights[edge.unused] = 2e-6f;
          found = BakeUVHit{&triangle, weights};
        }
      }
      return;
    }
    float offset = p[node->flags] - node->split;
    const Node* near = node->children[offset < 0.0f ? 0 : 1];
    const Node* far = node->children[offset < 0.0f ? 1 : 0];
    nearestIn(near, p, best, found);
    // The far side can only help if the plane itself is nearer than the best so far: with offset 3
    // and best 4, 9 is not below 4 and the far child is skipped. Visiting the near child first
    // shrinks best early.
    if (!(offset * offset < best)) return;
    node = far;
  }
}

// The bake node's margin in pixels; 0 without a node or its bake settings.
int bakeMargin(INode* node) {
  if (!node) return 0;
  auto* properties = static_cast<NodeBakeProperties*>(node->GetInterface(NODE_BAKE_PROPERTIES_INTERFACE));
  return properties ? properties->GetBakeMargin() : 0;
}

}  // namespace

BakeUVHit BakeCameraSampler::castUVRay(const BakeSDTree& tree, float u, float v) {
  KUtils::RaycastRecord rc{};
  rc.setRay(Vector(u, v, kRayStart), Vector(0.0f, 0.0f, 1.0f));
  double closest = kRayLength;
  BakeUVHit best;
  castThrough(tree.root, rc, closest, best);
  return best;
}

BakeUVHit BakeCameraSampler::nearestUVFeature(const BakeSDTree& tree, float u, float v, float radius2) {
  BakeUVHit found;
  Vector p(u, v, 0.0f);
  // Skips the walk when even the box around the tree lies outside the radius.
  if (!tree.root || tree.sceneBox.distanceSquared(p) > radius2) return found;
  float best = radius2;
  nearestIn(tree.root, p, best, found);
  return found;
}

void BakeCameraSampler::traceCamera(double x, double y, double a, double, KUtils::KeloContext& context) {
  const KUtils::KeloFrameData& frame = *context.getFrameData();
  const auto& sequence = static_cast<const KUtils::SequenceData&>(*context.getSequenceData());
  float width = static_cast<float>(frame.imageWidth);
  float height = static_cast<float>(frame.imageHeight);
  BakeUVHit found;
  // A triangle can only be found when the mesh is set and both sizes are positive. The shading
  // branch below relies on this when it dereferences the mesh and divides by the sizes.
  if (tree && target.mesh && width > 0.0f && height > 0.0f) {
    // The image spans 128 units of the tree's space in each direction: x = 256 at width 512 gives
    // u = 64.
    float u = static_cast<float>(x) / width * 128.0f;
    float v = static_cast<float>(y) / height * 128.0f;
    found = castUVRay(*tree, u, v);
    if (!found.triangle) {
      // The margin goes from pixels to the same units: 2 pixels at width 512 become 0.5, so the
      // squared radius is 0.25.
      float margin = static_cast<float>(bakeMargin(sequence.bakeNode)) / width * 128.0f;
      found = nearestUVFeature(*tree, u, v, margin * margin);
    }
  }

  const KUtils::RayDerivatives still;
  const KUtils::Color white(1.0f, 1.0f, 1.0f);
  const Vector zero(0.0f, 0.0f, 0.0f);
  if (!found.triangle) {
    // With no triangle the context gets a ray of zero origin and direction, and nothing is shaded.
    context.setRay(x, y, KUtils::Ray(zero, zero), static_cast<float>(a), 0.0, 0.0, &still, white);
  } else {
    const StaticTransformedMesh& mesh = *target.mesh;
    int face = found.triangle->faceIndex;
    Vector point = mesh.getPoint(face, found.bary);
    Vector normal = mesh.getNormal(face, found.bary);
    // The ray starts on the surface and looks straight against its normal, which matches the hit
    // distance of 0 set below.
    context.setRay(x, y, KUtils::Ray(point, -normal), static_cast<float>(a), 0.0, 0.0, &still, white);

    Vector corner[3];
    float cornerValues[9];
    for (int k = 0; k < 3; k++) {
      corner[k] = mesh.getVertex(mesh.meshInfo->getFaceVertIndex(face, k));
      for (int axis = 0; axis < 3; axis++) cornerValues[3 * k + axis] = corner[k][axis];
    }
    // Stands for the face while the core shades this hit only.
    StaticTriangle primitive(nullptr, 0, cornerValues);
    KUtils::IntersectionData hit;
    hit.primitive = &primitive;
    hit.surfaceShader = target.shader;
    hit.surfaceData = target.surfaceData;
    hit.shadeData = target.shadeData;
    hit.surfaceProperties = target.surfaceProperties;
    hit.distance = 0.0;
    hit.point = point;
    hit.normal = normal;
    hit.geomNormal = mesh.getGNormal(face);
    hit.faceIndex = face;
    hit.bary = found.bary;
    hit.p0 = corner[0];
    hit.e1 = corner[1] - corner[0];
    hit.e2 = corner[2] - corner[0];
    context.setRayResult(1, &hit, 0);

    // The bases stay zero without shade data, which makes the derivatives below zero too.
    Vector bases[3] = {zero, zero, zero};
    if (target.shadeData) target.shadeData->getUVWbases(context, sequence.bakeMapChannel, bases);
    // Dividing by the image size gives one pixel's share of a basis vector, 1/512 of it at width
    // 512.
    context.derivatives.dPdx = context.dPdx = bases[0] / width;
    context.derivatives.dPdy = context.dPdy = bases[1] / height;
    context.channels = context.getGBufferFragment(-2);
    if (context.channels) context.channels->setNoAtmosphere(1);
    // The hit, derivatives and channels have to be in the context before this call.
    context.core->shadeRayResult(context);
    // primitive is a local of this block, so the context must not keep a pointer to it.
    context.hit.primitive = nullptr;
  }

  const KUtils::Color& through = context.resultTransparency;
  // The background lookup is skipped when no light passes in any of the three channels.
  if (through.r != 0.0f || through.g != 0.0f || through.b != 0.0f)
    context.backgroundColor = through * static_cast<Kelo&>(*context.getRenderer()).getMaxBgColor(context.ray, context);
  else
    context.backgroundColor = KUtils::Color(0.0f, 0.0f, 0.0f);
}
