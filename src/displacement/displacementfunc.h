// The displacement function of a 3D-displaced render mesh: the height at a point of the
// undisplaced mesh, from the modifier's map or the node material's own displacement, evaluated
// through a ray context of the render thread as if a ray from the camera had hit the point.
// The render mesh refreshes its fields for every frame; during the frame render threads call it
// at once and it only reads them.
#pragma once

#include <cstdint>

#include "displacement/displacementevaluator.h"
#include "sobrane/vector.h"

class GenThreadData;
class KRenderInstance;
class RayContext;
class ShadingInterfaceHolder;
class StaticTransformedMesh;
class Texmap;
struct DisplacementSettings;
struct ThreadCrashMarker;

namespace KUtils {
class DefaultShadeData;
class KeloCore;
class ProgressCallback;
class SurfaceShader;
}  // namespace KUtils

class DisplacementFunction final : public DisplacementEvaluator,
                                   public MovingDisplacementEvaluator,
                                   public SubdivDisplacementEvaluator {
public:
  Texmap* texmap = nullptr;  // null: noise, or the material's displacement with useObjectMtl
  int useObjectMtl = 0;
  float amount = 0.0f;
  float shift = 0.0f;
  int filterMap = 1;
  int keepContinuity = 0;
  float edgeThresh = 0.05f;
  float waterLevel = -1e20f;
  int viewDependent = 0;
  float edgeLength = 4.0f;
  KUtils::ProgressCallback* progress = nullptr;
  int tightBounds = 1;
  float minDisplacement = 0.0f;
  float maxDisplacement = 0.0f;
  float filterBlur = 0.001f;
  KUtils::KeloCore* core = nullptr;  // thread data and the frame's camera
  const StaticTransformedMesh* startMesh = nullptr;
  const StaticTransformedMesh* endMesh = nullptr;  // startMesh for a mesh that does not move
  float t0 = 0.0f, t1 = 1.0f;                      // the times of the two placements
  KUtils::SurfaceShader* shader = nullptr;
  KRenderInstance* instance = nullptr;
  KUtils::DefaultShadeData* shadeData = nullptr;  // the render mesh's
  ShadingInterfaceHolder* mesh = nullptr;
  KUtils::Vector cameraOrigin{0.0f, 0.0f, 0.0f};  // the frame's camera position as setup found it
  // Names this function's frame to what render threads keep between evaluations; new with every
  // setup.
  uint64_t cornersOwner = 0;

  // Copies the settings' values, and the frame's objects, for one frame.
  void setup(const DisplacementSettings& settings, Texmap* map, KUtils::ProgressCallback* progressCallback,
             KUtils::KeloCore* keloCore, const StaticTransformedMesh* start, const StaticTransformedMesh* end,
             float startTime, float endTime, KUtils::SurfaceShader* surfaceShader, KRenderInstance* renderInstance,
             KUtils::DefaultShadeData* meshShadeData, ShadingInterfaceHolder* renderMesh);

  // (0, 0, h) at world point p of face at barycentric (1 - b1 - b2, b1, b2) with smooth normal n
  // and geometric normal g, at time: without map or object material h = clamp(noise3(0.1 p)) ·
  // amount; otherwise the value v of the map (or of the material's displacement) at the faked hit,
  // blended across nearby edges when keepContinuity asks, gives h = clamp(v) · amount + shift.
  // The pooled context goes back to the thread's pool on every way out; an exception of the map
  // passes on to the caller with the crash marker of the calling thread naming its step.
  KUtils::Vector evaluate(int threadIndex, int face, float b1, float b2, const KUtils::Vector& p, float time,
                          const KUtils::Vector& n, const KUtils::Vector& g);

  KUtils::Vector* evalDisplacement(KUtils::Vector* out, int threadIndex, int face, float b1, float b2,
                                   const KUtils::Vector& p) override;
  KUtils::Vector* getSmoothNormal(KUtils::Vector* out, KUtils::KeloContext* context, int face, float b1,
                                  float b2) override;
  float getWaterLevel(int threadIndex) override;
  int getEdgeSegments(const KUtils::Vector& p0, const KUtils::Vector& p1) override;
  int checkAbort() override;
  void pushTitle(const char* title) override;
  void popTitle() override;
  int useTightBounds() override { return tightBounds; }
  float getMinDisplacement() override { return minDisplacement; }
  float getMaxDisplacement() override { return maxDisplacement; }

  KUtils::Vector* evalDisplacement(KUtils::Vector* out, int threadIndex, int face, float b1, float b2,
                                   const KUtils::Vector& p, float time) override;
  KUtils::Vector* getSmoothNormal(KUtils::Vector* out, KUtils::KeloContext* context, int face, float b1, float b2,
                                  float time) override;

  KUtils::Vector* evalDisplacement(KUtils::Vector* out, int threadIndex, int face, const KUtils::Vector& bary,
                                   const KUtils::Vector& p) override;
  int getThreadIndex(KUtils::RaycastRecord* hit) override;

private:
  class FakedHit;

  // evaluate's height without a map or material, with blending, or on a context that the
  // thread's last evaluation did not leave ready; out of line, so that evaluate's usual way makes
  // no call before the map's.
  float heightAfresh(int threadIndex, int face, float b1, float b2, const KUtils::Vector& p, float time,
                     const KUtils::Vector& n, const KUtils::Vector& g);
  // The rest of evaluate on faked's context, whose fields that are the same at every point hold;
  // blend as keepContinuity, read before the map. Returns the height.
  float heightAt(FakedHit& faked, int face, float b1, float b2, const KUtils::Vector& p, float time,
                 const KUtils::Vector& n, const KUtils::Vector& g, int blend);
  // The calling thread's crash marker; without a log, one that no report reads.
  ThreadCrashMarker& crashMarker() const;
  // The calling render thread's data.
  GenThreadData& threadData(int threadIndex) const;
  // The map's or the material's value at the context's hit; 0 for useObjectMtl without a
  // material.
  float valueAt(RayContext& context);
  // Adds to v and w the values of the faces across the edges of face within edgeThresh of the
  // point at barycentric b, each weighted by how near the point lies to the edge.
  void blendAcrossEdges(int face, RayContext& context, const KUtils::Vector& b, float& v, float& w);
  // The fraction of the way from t0 to t1 at time; 0 when the two times are equal.
  float motionFraction(float time) const;
};
