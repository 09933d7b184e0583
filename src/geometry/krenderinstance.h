// The render-time instance of one scene node: the host's RenderInstance of the node, with the
// node's own rendering data (material, light lists, visibility, the SurfaceProperties record
// that the core reads back at every hit). A render object makes one per node that uses it; the
// render-geometry code and the fur plug-in derive their instances from it, so the fields and the
// order of the virtual operations are an interface.
//
// init, the begin and end operations and getNumGeometrySamples run on the thread that drives the
// render; the light queries and shading run on all render threads at once and only read the
// instance, except that each render thread counts its shades in its own slot of threadShades
// (on a cache line of its own).
#pragma once

#include <atomic>
#include <cstdint>

#include "foundation/quilmarexport.h"
#include "foundation/threadslot.h"
#include "geometry/surfaceproperties.h"
#include "host/color.h"
#include "host/renderglobalcontext.h"
#include "sobrane/transform.h"

class BitArray;
class InterfaceHolder;
class KRenderLightObj;
class KRenderObject;
class StaticTransformedMesh;

namespace KUtils {
class DefaultShadeData;
class KeloContext;
class KeloCore;
class SurfaceShader;
}  // namespace KUtils

// The render mesh that an instance keeps for the sequence, as a texture bake reads it: the mesh
// placed for the frame and what the mesh writes into its hits. All null without such a mesh.
struct RenderMeshSurface {
  const StaticTransformedMesh* mesh = nullptr;
  KUtils::SurfaceShader* shader = nullptr;
  InterfaceHolder* surfaceData = nullptr;
  KUtils::DefaultShadeData* shadeData = nullptr;
};

class QUILMAR_EXPORT KRenderInstance : public RenderInstance {
public:
  int ownsMaterial = 0;      // mtl is the default material made for the node; freed at renderEnd
  // No warning about an invalid shading colour written yet; render threads take it at once.
  std::atomic<int> warnInvalidColor{0};
  INode* node = nullptr;     // null after renderEnd
  int renderID = 0;          // the index the driver gave the instance
  int gbufferID = 0;         // the node's G-buffer object identifier
  KRenderObject* renderObject = nullptr;
  int isMultiMtl = 0;
  ULONG mtlRequirements = 0;  // of all sub-materials
  char name[512] = {};        // the node name, at most 511 characters
  int frameTime = 0;          // ticks of the last frameBegin
  // The object-to-world transform 8 ticks after the frame time, written by the driver's scene
  // update when the sequence has a velocity channel.
  KUtils::Transform objectTransform{1};
  // The object transform after world-space modifiers at time 0.
  KUtils::Transform baseTransform{1};
  // One shade counter per render thread of the sequence, written by that thread's shading only.
  ThreadSlot<uint64_t>* threadShades = nullptr;
  uint64_t frameShades = 0;  // the sum of the counters at frameEnd
  Color wireColor;
  // The lights that illuminate the node, those it casts no shadow from, and those that do not
  // illuminate it; the scene scan fills them, the first entry of the driver's list (the GI
  // light) included.
  int numLights = 0;
  KRenderLightObj** lights = nullptr;
  int numShadowExcluded = 0;
  KRenderLightObj** shadowExcluded = nullptr;
  int numIllumExcluded = 0;
  KRenderLightObj** illumExcluded = nullptr;
  float visibility = 1.0f;  // at the frame, 0 to 1
  int primaryVisible = 1;
  int secondaryVisible = 3;  // 1 visible to reflections, 2 to refractions
  int castShadows = 1;
  int receiveShadows = 1;
  KUtils::SurfaceProperties surfaceProperties;

  KRenderInstance() = default;
  KRenderInstance(const KRenderInstance&) = delete;
  KRenderInstance& operator=(const KRenderInstance&) = delete;
  // Frees what renderEnd frees when a failed sequence end left it held.
  ~KRenderInstance() override;

  // Null: the driver lists its instances itself.
  RenderInstance* Next() override;
  int NumLights() override;
  // The host descriptor of light n of lights; n lies in 0 to NumLights() - 1.
  LightDesc* Light(int n) override;
  // False when the node is invisible (visibility below 1e-12) or the light is one of
  // shadowExcluded.
  BOOL CastsShadowsFrom(const ObjLightDesc& light) override;
  INode* GetINode() override;
  // The render object's evaluated object; null without a render object.
  Object* GetEvalObject() override;
  // mtlRequirements, whatever the material and face.
  ULONG MtlRequirements(int mtlNum, int faceNum) override;
  // mtl, one material for all faces.
  Mtl* GetMtl(int faceNum) override;

  // Host members for the render (nodeID the render ID), gbufferID from the node, and one zeroed
  // shade counter per render thread of the core's sequence.
  virtual void renderBegin(int time, KUtils::KeloCore* core);
  // Keeps the frame time, reads the node's visibility, shadow switches and Kelo_ rendering
  // properties (absent ones take their defaults) into the instance and surfaceProperties, and
  // zeroes the shade counters.
  virtual void frameBegin(int time, KUtils::KeloCore* core);
  // Adds the instance's primitives to the ray server.
  virtual void compileGeometry(KUtils::KeloCore* core) = 0;
  // Sums the per-thread shade counters into frameShades.
  virtual void frameEnd(KUtils::KeloCore* core);
  // Frees the light lists, the default material and the counters; node becomes null.
  virtual void renderEnd(KUtils::KeloCore* core);
  virtual void sampleDisplacementMap(int time, KUtils::KeloCore* core);
  virtual void compileDisplacementMap(int time, KUtils::KeloCore* core);
  // The instance's render mesh for a texture bake; valid after frameBegin. All null by default.
  virtual RenderMeshSurface getRenderMeshSurface() { return {}; }

  // Binds the instance to its render object and node with the render ID (also given to the node
  // as its 16-bit render ID) and picks the material: the node's, the sequence's override material
  // when the override's node list asks for it (a group member is looked up by its parent when not
  // listed itself), else a default material in the wire colour that the instance owns. 0, with
  // nothing bound, without a core or without a ray server in its sequence.
  int init(KRenderObject* object, INode* instanceNode, KUtils::KeloCore* core, int id);
  // 1 without motion blur; 1 when the node's transform holds over the shutter interval and its
  // object needs fewer than 2 samples; otherwise the object's count when it needs 2 or more, else
  // the node's setting.
  int getNumGeometrySamples(KUtils::KeloCore* core);
  // False when the node is invisible or the light is one of illumExcluded.
  int isIlluminatedBy(const ObjLightDesc* light);
  // Map channel 1 is required, channel 0 is not: two bits, bit 1 set.
  void MtlMapsRequired(BitArray& maps);
  // The shades of the last frame, as frameEnd summed them.
  uint64_t getNumShades() const { return frameShades; }
  // Replaces the three light lists by empty ones with room for capacity lights each.
  void allocLightLists(int capacity);

  // Shades the context's hit (context is a RayContext) into its four results by the ray's kind
  // and the node's properties: invisible surfaces and a non-zero skip come out fully
  // transparent, a missing material mid-grey, an overbright, negative or non-finite material
  // colour opaque black (warned once per sequence); mattes get the matte evaluation.
  void fullShade(KUtils::KeloContext& context, int skip);
  // Shades the material without visibility rules and folds its colour and transparency into the
  // context's weight and results.
  void fastShade(KUtils::KeloContext& context);

private:
  // The Kelo_ user properties of the node into surfaceProperties and secondaryVisible.
  void readNodeProperties();
  void freeLightLists();
  void freeThreadShades();
  // One more shade on render thread threadIndex; none counted outside a sequence.
  void countShade(int threadIndex) {
    if (threadShades) threadShades[threadIndex].value++;
  }
};
