// Materials and texture maps: what renderers call to shade a point, and the common base of
// both.
#pragma once

#include "host/color.h"
#include "host/point.h"
#include "host/reference.h"

#include <string>

class BitArray;
class Bitmap;
class IMtlParams;
class Material;
class MtlMakerCallback;
class ParamDlg;
class RenderMapsContext;
class ShadeContext;
class Matrix3;
class Texmap;
class UVGen;

// Requirements bits: what a material needs from the renderer.
constexpr ULONG MTLREQ_2SIDE = 0x1;
constexpr ULONG MTLREQ_TRANSP = 0x8;
constexpr ULONG MTLREQ_UV = 0x10;
constexpr ULONG MTLREQ_FACEMAP = 0x20;
constexpr ULONG MTLREQ_ADDITIVE_TRANSP = 0x4000;
constexpr ULONG MTLREQ_PREPRO = 0x40000;
constexpr ULONG MTLREQ_DISPLACEMAP = 0x100000;
constexpr ULONG MTLREQ_TRANSP_IN_VP = 0x800000;

// What a texture-map slot holds (MapSlotType).
constexpr int MAPSLOT_TEXTURE = 0;
constexpr int MAPSLOT_ENVIRON = 1;

// Texture tiling bits (GetTextureTiling).
constexpr int U_WRAP = 1 << 0;
constexpr int V_WRAP = 1 << 1;
constexpr int U_MIRROR = 1 << 2;
constexpr int V_MIRROR = 1 << 3;

// GetInterface id of an object's texture-map slots as an ISubMap.
constexpr ULONG I_SUBMAP = 0x1150;

// The texture-map slots of a material or map, as the material editor and the map browser reach
// them.
class ISubMap {
public:
  virtual ~ISubMap() = default;
  virtual int NumSubTexmaps() = 0;
  // Null outside 0..NumSubTexmaps()-1.
  virtual Texmap *GetSubTexmap(int i) = 0;
  virtual int MapSlotType(int i) = 0;
  virtual void SetSubTexmap(int i, Texmap *map) = 0;
  virtual int SubTexmapOn(int i) = 0;
  virtual std::string GetSubTexmapSlotName(int i) = 0;
  // The editor's dialog of the object; TRUE when the object takes it as its own.
  virtual BOOL SetDlgThing(ParamDlg *dlg) = 0;
  // The object whose slots these are.
  virtual ReferenceTarget *GetRefTarget() = 0;
};

class MtlBase : public ReferenceTarget {
public:
  const char *GetName() const { return name_.c_str(); }
  // A null name clears it.
  void SetName(const char *name) { name_ = name ? name : ""; }
  // The material effects channel of the G-buffer; 0 for none.
  int GetGBufID() const { return gbufID_; }
  void SetGBufID(int id) { gbufID_ = id; }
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
  virtual int MapSlotType(int) { return MAPSLOT_TEXTURE; }
  // The slot's name in the editor; empty by default.
  virtual std::string GetSubTexmapSlotName(int) { return {}; }
  // The name of slot i in track views: its slot name, or "Map #" and the slot's number from 1.
  std::string GetSubTexmapTVName(int i);
  // The MTLREQ_ bits of the object itself, without its maps; none by default.
  virtual ULONG LocalRequirements(int) { return 0; }
  // Sets the bits of the mapping channels that the object's maps use (mapreq) and that its bump
  // maps use (bumpreq); none by default.
  virtual void MappingsRequired(int, BitArray &, BitArray &) {}
  // The editor's rollouts of the object in the material editor window, null by default.
  virtual ParamDlg *CreateParamDlg(HWND, IMtlParams *) { return nullptr; }
  // Every parameter back to its default; nothing by default.
  virtual void Reset() {}
  // Interactive viewports: whether the object shows its maps there (FALSE by default), switching
  // that display, and filling the viewport material with its textures.
  virtual BOOL SupportTexDisplay() { return FALSE; }
  virtual BOOL SupportsMultiMapsInViewport() { return FALSE; }
  virtual void ActivateTexDisplay(BOOL) {}
  virtual void SetupGfxMultiMaps(TimeValue, Material *, MtlMakerCallback &) {}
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
  int gbufID_ = 0;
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
  virtual Color GetSelfIllumColor(int = 0, BOOL = FALSE) { return Color(); }
  virtual float GetSelfIllum(int = 0, BOOL = FALSE) { return 0.0f; }
  // Whether the self-illumination is a colour; TRUE by default.
  virtual BOOL GetSelfIllumColorOn(int = 0, BOOL = FALSE) { return TRUE; }
  // The width of wire-frame rendering; 1 by default.
  virtual float WireSize(int = 0, BOOL = FALSE) { return 1.0f; }
  // Set the colours and glossiness (0-1) that the getters answer, at t; nothing by default.
  virtual void SetAmbient(const Color &, TimeValue) {}
  virtual void SetDiffuse(const Color &, TimeValue) {}
  virtual void SetSpecular(const Color &, TimeValue) {}
  virtual void SetShininess(float, TimeValue) {}
  // The displacement at the point of sc, in world units; 0 by default.
  virtual float EvalDisplacement(ShadeContext &) { return 0.0f; }
  // How long EvalDisplacement's answers hold from t; FOREVER by default.
  virtual Interval DisplacementValidity(TimeValue) { return FOREVER; }
  // Sub-materials, by index; none by default.
  virtual int NumSubMtls() { return 0; }
  virtual Mtl *GetSubMtl(int) { return nullptr; }
  virtual void SetSubMtl(int, Mtl *) {}
  // The material editor's label of a sub-material slot; empty by default.
  virtual std::string GetSubMtlSlotName(int) { return {}; }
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
  // The texture-coordinate transform and tiling bits (U_WRAP, V_WRAP) of the map's coordinates;
  // left alone and none by default.
  virtual void GetUVTransform(Matrix3 &) {}
  virtual int GetTextureTiling() { return 0; }
  // Where the map's coordinates come from; 0, explicit texture coordinates, by default.
  virtual int GetUVWSource() { return 0; }
  // The map's coordinate generator; none by default.
  virtual UVGen *GetTheUVGen() { return nullptr; }
  // The mapping channel of explicit coordinates: the coordinate generator's, else 1.
  virtual int GetMapChannel();
  // A new picture of the map for interactive viewports, which the caller deletes, narrowing valid
  // to how long it holds; none by default.
  virtual Bitmap *GetVPDisplayBitmap(TimeValue, Interval &) { return nullptr; }
};
