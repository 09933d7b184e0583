// Materials and texture maps: what renderers call to shade a point, and the common base of
// both.
#pragma once

#include "host/color.h"
#include "host/point.h"
#include "host/reference.h"

#include <string>

class RenderMapsContext;
class ShadeContext;
class Texmap;

// Requirements bits: what a material needs from the renderer.
constexpr ULONG MTLREQ_2SIDE = 0x1;
constexpr ULONG MTLREQ_TRANSP = 0x8;
constexpr ULONG MTLREQ_UV = 0x10;
constexpr ULONG MTLREQ_FACEMAP = 0x20;
constexpr ULONG MTLREQ_ADDITIVE_TRANSP = 0x4000;
constexpr ULONG MTLREQ_PREPRO = 0x40000;
constexpr ULONG MTLREQ_DISPLACEMAP = 0x100000;

class MtlBase : public ReferenceTarget {
public:
  const char *GetName() const { return name_.c_str(); }
  // A null name clears it.
  void SetName(const char *name) { name_ = name ? name : ""; }
  // The name.
  IOResult Save(ISave *isave) override;
  IOResult Load(ILoad *iload) override;

  // The MTLREQ_ bits of sub-material subMtlNum (-1: of all of them); none by default.
  virtual ULONG Requirements(int) { return 0; }
  // Prepares for rendering at t and narrows valid to how long the result holds.
  virtual void Update(TimeValue, Interval &) {}
  virtual Interval Validity(TimeValue) { return FOREVER; }
  // Texture-map slots, by index; none by default.
  virtual int NumSubTexmaps() { return 0; }
  virtual Texmap *GetSubTexmap(int) { return nullptr; }
  virtual void SetSubTexmap(int, Texmap *) {}
  // Non-zero when slot i is switched on; on by default.
  virtual int SubTexmapOn(int) { return 1; }
  // Loads the files the object needs at t; 1 on success (also when it needs none).
  virtual int LoadMapFiles(TimeValue) { return 1; }
  // The prepass of objects that render their maps first (MTLREQ_PREPRO); 1 on success.
  virtual int BuildMaps(TimeValue, RenderMapsContext &) { return 1; }
  // The displacement at the point of sc, for renderers that displace by the material; 0 by
  // default.
  virtual float EvalDisplacement(ShadeContext &) { return 0.0f; }
  // The time range around t over which EvalDisplacement does not change; FOREVER by default.
  virtual Interval DisplacementValidity(TimeValue) { return FOREVER; }

private:
  std::string name_;
};

class Mtl : public MtlBase {
public:
  SClass_ID SuperClassID() override { return MATERIAL_CLASS_ID; }
  // Shades the point of sc: writes sc.out.c (colour) and sc.out.t (transparency); in shadow
  // mode only the transparency matters.
  virtual void Shade(ShadeContext &sc) = 0;
  // Colours for previews and simple renderers; black and 0 by default.
  virtual Color GetAmbient(int = 0, BOOL = FALSE) { return Color(); }
  virtual Color GetDiffuse(int = 0, BOOL = FALSE) { return Color(); }
  virtual Color GetSpecular(int = 0, BOOL = FALSE) { return Color(); }
  virtual float GetShininess(int = 0, BOOL = FALSE) { return 0.0f; }
  virtual float GetShinStr(int = 0, BOOL = FALSE) { return 0.0f; }
  virtual float GetXParency(int = 0, BOOL = FALSE) { return 0.0f; }
  // Sub-materials, by index; none by default.
  virtual int NumSubMtls() { return 0; }
  virtual Mtl *GetSubMtl(int) { return nullptr; }
  virtual void SetSubMtl(int, Mtl *) {}
  // TRUE for materials that pick a sub-material by the face's material id.
  virtual BOOL IsMultiMtl() { return FALSE; }
  // A value the renderer keeps with the material during a render; null until set.
  void *GetRenderData() const { return renderData_; }
  void SetRenderData(void *data) { renderData_ = data; }

private:
  void *renderData_ = nullptr;
};

class Texmap : public MtlBase {
public:
  SClass_ID SuperClassID() override { return TEXMAP_CLASS_ID; }
  // The map's colour at the point of sc.
  virtual AColor EvalColor(ShadeContext &sc) = 0;
  // The map's intensity: the mean of EvalColor's red, green and blue by default.
  virtual float EvalMono(ShadeContext &sc);
  // The normal change for bump mapping, in shading space; none by default.
  virtual Point3 EvalNormalPerturb(ShadeContext &) { return Point3(); }
};
