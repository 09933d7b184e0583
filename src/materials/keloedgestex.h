// KeloEdgesTex: a texture map that draws the visible edges of the rendered triangles in its
// colour, with a thickness in world units or in pixels.
#pragma once

#include "foundation/interfaceholder.h"
#include "host/classdesc.h"
#include "host/iload.h"
#include "host/mtl.h"
#include "host/paramdef.h"
#include "materials/forwardingsubmaps.h"
#include "sobrane/vector.h"

class IParamBlock2;
class UVGen;

namespace KUtils {
class KeloContext;
}

inline const Class_ID KeloEdgesTexClassId(0x275b64b5, 0x10d60363);

// "KeloEdgesTex": the descriptor that quilmar's class table answers for index 3.
ClassDesc2 *GetKeloEdgesTexDesc();

// The optional geometry interface of a hit's surface holder that bends the normal along edges;
// no holder of the renderer answers it.
class EdgeNormalInterface : public OwnedInterface {
public:
  static constexpr uint64_t id = 2006092601;
  // The world normal at the context's hit, bent by edges of the given thickness.
  virtual void edgeNormal(KUtils::Vector &out, KUtils::KeloContext &context, float thickness) = 0;
};

class KeloEdgesTex : public Texmap {
public:
  static constexpr BlockID blockId = 10;
  enum ParamId : ParamID { thickness, coords, hiddenEdges, pixelWidth, widthType, edgesColor };
  enum RefId { uvGenRef, blockRef, subMapRef };
  static constexpr USHORT versionChunk = 0x100;
  static constexpr USHORT baseChunk = 0x1000;
  static constexpr int oldVersion = 0x1000;
  static constexpr int currentVersion = 0x1100;

  KeloEdgesTex();

  void GetClassName(std::string &name) override { name = "KeloEdgesTex"; }
  Class_ID ClassID() override { return KeloEdgesTexClassId; }
  void *GetInterface(ULONG id) override;
  using Texmap::GetInterface;

  int NumSubs() override { return 3; }
  Animatable *SubAnim(int i) override { return GetReference(i); }
  std::string SubAnimName(int i) override;
  int NumParamBlocks() override { return 1; }
  IParamBlock2 *GetParamBlock(int i) override { return i == 0 ? pblock_ : nullptr; }
  IParamBlock2 *GetParamBlockByID(short id) override { return id == blockId ? pblock_ : nullptr; }
  int NumRefs() override { return 3; }
  RefTargetHandle GetReference(int i) override;
  void SetReference(int i, RefTargetHandle target) override;
  RefResult NotifyRefChanged(const Interval &changeInt, RefTargetHandle target, PartID &partID,
                             RefMessage message) override;

  int NumSubTexmaps() override { return 1; }
  Texmap *GetSubTexmap(int i) override { return i == 0 ? subMap_ : nullptr; }
  void SetSubTexmap(int i, Texmap *map) override;

  void Update(TimeValue t, Interval &valid) override;
  Interval Validity(TimeValue t) override;
  void Reset() override;

  AColor EvalColor(ShadeContext &sc) override;
  Point3 EvalNormalPerturb(ShadeContext &sc) override;
  void GetUVTransform(Matrix3 &uvtrans) override;
  int GetTextureTiling() override;
  int GetUVWSource() override;
  UVGen *GetTheUVGen() override { return uvGen_; }
  ULONG LocalRequirements(int subMtlNum) override;
  ParamDlg *CreateParamDlg(HWND hwMtlEdit, IMtlParams *imp) override;

  IOResult Save(ISave *isave) override;
  IOResult Load(ILoad *iload) override;
  ReferenceTarget *Clone(RemapDir &remap) override;

  int loadVersion() const { return version_; }

private:
  // After loading, scenes saved before the version chunk keep world-unit edges.
  class PostLoad : public PostLoadCallback {
  public:
    explicit PostLoad(KeloEdgesTex &map) : map_(map) {}
    void proc(ILoad *iload) override;
    int Priority() override { return 5; }

  private:
    KeloEdgesTex &map_;
  };

  // The barycentric test outside a ray context: within Thickness of any edge.
  bool nearBarycentricEdge(ShadeContext &sc) const;
  bool onEdge(ShadeContext &sc) const;

  ForwardingSubMaps subMaps_{*this};
  int version_ = currentVersion;
  IParamBlock2 *pblock_ = nullptr;
  Texmap *subMap_ = nullptr;
  UVGen *uvGen_ = nullptr;
  Interval validity_ = NEVER;
  float thickness_ = 0.1f;
  int hiddenEdges_ = 0;
  int widthType_ = 1;
  float pixelWidth_ = 1.0f;
  Color edgesColor_{1.0f, 1.0f, 1.0f};
};
