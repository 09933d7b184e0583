// DefaultMtl, the plain material that a render instance makes for a node without one, so that
// every rendered node has something to shade. The plug-in never registers it with the host: no
// parameters, references, maps or dialog, and no native part, so the renderer shades it through
// the host's Shade.
#pragma once

#include "host/color.h"
#include "host/mtl.h"
#include "materials/nosubmaps.h"

class INode;

inline const Class_ID defaultMtlClassId(0x93921d3, 0x22696668);

class DefaultMtl : public Mtl {
public:
  DefaultMtl(const Color &diffuse, const Color &specular, float exponent)
      : diffuse(diffuse), specular(specular), exponent(exponent) {}

  void GetClassName(std::string &name) override { name = "DefaultMtl"; }
  Class_ID ClassID() override { return defaultMtlClassId; }
  void *GetInterface(ULONG id) override;
  using Mtl::GetInterface;

  int NumSubs() override { return 0; }
  Animatable *SubAnim(int) override { return nullptr; }
  std::string SubAnimName(int) override { return {}; }
  int SubNumToRefNum(int subNum) override { return subNum; }
  int NumParamBlocks() override { return 0; }
  int NumRefs() override { return 0; }
  RefTargetHandle GetReference(int) override { return nullptr; }
  void SetReference(int, RefTargetHandle) override {}
  RefResult NotifyRefChanged(const Interval &, RefTargetHandle, PartID &, RefMessage) override {
    return REF_SUCCEED;
  }
  ReferenceTarget *Clone(RemapDir &) override { return nullptr; }
  int RenderBegin(TimeValue, ULONG) override { return 1; }
  int RenderEnd(TimeValue) override { return 1; }

  void Update(TimeValue, Interval &) override {}
  void Reset() override {}
  Interval Validity(TimeValue) override { return FOREVER; }
  Interval DisplacementValidity(TimeValue) override { return FOREVER; }
  int NumSubTexmaps() override { return 0; }
  Texmap *GetSubTexmap(int) override { return nullptr; }
  ParamDlg *CreateParamDlg(HWND, IMtlParams *) override { return nullptr; }

  // Sums, over the context's lights that reach the point, k * diffuse * C for lights above the
  // surface (dot > 0) and (R . D)^exponent * specular * C for lights that affect specular and lie
  // in the reflection's hemisphere; opaque. A shadow ray sees an opaque black blocker.
  void Shade(ShadeContext &sc) override;

  const Color diffuse;
  const Color specular;
  const float exponent;

private:
  NoSubMaps subMap_{*this};
};

// The node's wire colour, each 8-bit component scaled to 0..1.
Color wireColorOf(const INode &node);

// A new default material in the node's wire colour with specular 0.2 and exponent 4; the caller
// owns it and frees it with DeleteThis. Null when it cannot be allocated.
Mtl *createDefaultMtl(INode *node);
