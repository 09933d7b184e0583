// KeloBmpFilter: a texture map that reads a bitmap at one mapping channel's coordinates with
// plain bilinear filtering in texel space, in any shade context.
#pragma once

#include "host/classdesc.h"
#include "host/mtl.h"
#include "host/paramdef.h"
#include "materials/nosubmaps.h"

class IParamBlock2;
class PBBitmap;

inline const Class_ID KeloBmpFilterClassId(0x37d77cee, 0x78261c3a);

// "KeloBmpFilter": the descriptor that quilmar's class table answers for index 11.
ClassDesc2 *GetKeloBmpFilterDesc();

class KeloBmpFilter : public Texmap {
public:
  static constexpr BlockID blockId = 0;
  enum ParamId : ParamID { bitmap, u_offset, v_offset, u_flip, v_flip, channel };
  static constexpr USHORT baseChunk = 0x10;

  KeloBmpFilter();

  void GetClassName(std::string &name) override { name = "KeloBmpFilter"; }
  Class_ID ClassID() override { return KeloBmpFilterClassId; }
  void *GetInterface(ULONG id) override;
  using Texmap::GetInterface;

  int NumSubs() override { return 1; }
  Animatable *SubAnim(int i) override;
  std::string SubAnimName(int i) override;
  int NumParamBlocks() override { return 1; }
  IParamBlock2 *GetParamBlock(int i) override { return i == 0 ? pblock_ : nullptr; }
  IParamBlock2 *GetParamBlockByID(short id) override { return id == blockId ? pblock_ : nullptr; }
  int NumRefs() override { return 1; }
  RefTargetHandle GetReference(int i) override;
  void SetReference(int i, RefTargetHandle target) override;
  RefResult NotifyRefChanged(const Interval &changeInt, RefTargetHandle target, PartID &partID,
                             RefMessage message) override;

  void Update(TimeValue t, Interval &valid) override;
  Interval Validity(TimeValue t) override;
  void Reset() override;
  int RenderBegin(TimeValue t, ULONG flags) override;
  int LoadMapFiles(TimeValue t) override;

  AColor EvalColor(ShadeContext &sc) override;
  Point3 EvalNormalPerturb(ShadeContext &) override { return Point3(); }
  void GetUVTransform(Matrix3 &uvtrans) override;
  int GetTextureTiling() override { return U_WRAP | V_WRAP; }
  void MappingsRequired(int subMtlNum, BitArray &mapreq, BitArray &bumpreq) override;
  ULONG LocalRequirements(int) override { return 0; }
  ParamDlg *CreateParamDlg(HWND hwMtlEdit, IMtlParams *imp) override;

  IOResult Save(ISave *isave) override;
  IOResult Load(ILoad *iload) override;
  ReferenceTarget *Clone(RemapDir &remap) override;

private:
  // Fetches the bitmap parameter's value at t without narrowing any interval.
  void fetchBitmap(TimeValue t);
  // Width and height of the value's loaded bitmap: 1 x 1 without one, 0 x 0 without storage.
  void takeSize();
  AColor texel(int a, int b) const;

  NoSubMaps subMap_{*this};
  IParamBlock2 *pblock_ = nullptr;
  Interval validity_ = NEVER;
  PBBitmap *bitmap_ = nullptr;
  float uOffset_ = -0.5f;
  float vOffset_ = -0.5f;
  int uFlip_ = 0;
  int vFlip_ = 0;
  int channel_ = 1;
  int width_ = 1;
  int height_ = 1;
};
