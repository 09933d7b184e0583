/*
 * Colours the points of a surface that lie near triangle edges and leaves the rest transparent,
 * with the width measured in world units or in pixels. EvalColor asks onEdge, which picks a test
 * by the kind of shade context, the shape of the triangle and the width type; EvalNormalPerturb
 * instead asks the surface for a bent normal. All of them read members that Update fills from the
 * parameter block, so Update must come first. Load, Save and the post-load callback use a version
 * number to keep the width type of older scenes.
 */
#include "materials/keloedgestex.h"

#include "driver/raycontext.h"
#include "foundation/moduleinstance.h"
#include "geometry/defaultshadedata.h"
#include "host/isave.h"
#include "host/paramblock.h"
#include "host/parammap2.h"
#include "host/remapdir.h"
#include "host/uvgen.h"
#include "materials/kelomtl.h"
#include "materials/krendercompatibility.h"
#include "materials/mapresources.h"

#include <memory>
#include <optional>

namespace {

using KUtils::Vector;

constexpr int thicknessSpinner[] = {886, 895};
constexpr int hiddenEdgesCheck[] = {208};
constexpr int pixelWidthSpinner[] = {888, 897};
constexpr int widthTypeRadios[] = {1409, 1410};
constexpr int colorSwatch[] = {1134};

// Edge visibility bits of a hit face.
constexpr int edge01 = 1, edge12 = 2, edge20 = 4, allEdges = 7;

class KeloEdgesTexClassDesc : public ClassDesc2 {
public:
  KeloEdgesTexClassDesc() {
    using P = KeloEdgesTex;
    using namespace mapresources;
    // The coords entry is flagged P_OWNERS_REF, so the UV generator is held by the map's own
    // reference uvGenRef and the block only points there. The default widthType of 1 selects
    // pixels, which matters to PostLoad.
    block_ = std::make_unique<ParamBlockDesc2>(
        P::blockId, "KeloEdgesTex params", 0, this, P_AUTO_CONSTRUCT | P_AUTO_UI, P::blockRef, edgesDialog,
        edgesParamsText,
        std::initializer_list<ParamDef>{
            {.ID = P::thickness, .int_name = "Thickness", .type = TYPE_FLOAT, .flags = P_ANIMATABLE,
             .local_name = spinText, .def = {.f = 0.1f}, .has_range = true, .range_low = {.f = 0.0f},
             .range_high = {.f = 1e9f}, .ctrl_type = TYPE_SPINNER, .ctrl_count = 2, .ctrl_IDs = thicknessSpinner,
             .spin_scale = 0.01f},
            {.ID = P::coords, .int_name = "coords", .type = TYPE_REFTARG, .flags = P_OWNERS_REF,
             .local_name = spinText, .refno = P::uvGenRef},
            {.ID = P::hiddenEdges, .int_name = "HiddenEdges", .type = TYPE_BOOL, .local_name = spinText,
             .ctrl_type = TYPE_SINGLECHEKBOX, .ctrl_count = 1, .ctrl_IDs = hiddenEdgesCheck},
            {.ID = P::pixelWidth, .int_name = "pixelWidth", .type = TYPE_FLOAT, .local_name = pixelWidthText,
             .def = {.f = 1.0f}, .has_range = true, .range_low = {.f = 0.000001f}, .range_high = {.f = 1e6f},
             .ctrl_type = TYPE_SPINNER, .ctrl_count = 2, .ctrl_IDs = pixelWidthSpinner, .spin_scale = 0.1f},
            {.ID = P::widthType, .int_name = "widthType", .type = TYPE_INT, .local_name = widthTypeText,
             .def = {.i = 1}, .has_range = true, .range_low = {.i = 0}, .range_high = {.i = 1},
             .ctrl_type = TYPE_RADIO, .ctrl_count = 2, .ctrl_IDs = widthTypeRadios},
            {.ID = P::edgesColor, .int_name = "edgesColor", .type = TYPE_RGBA, .flags = P_ANIMATABLE,
             .local_name = colorText, .def = {.p = Point3(1.0f, 1.0f, 1.0f)}, .ctrl_type = TYPE_COLORSWATCH,
             .ctrl_count = 1, .ctrl_IDs = colorSwatch},
        });
    compatibility_.Init(*this);
  }

  int IsPublic() override { return 1; }
  void *Create(BOOL) override { return new KeloEdgesTex(); }
  const char *ClassName() override { return "KeloEdgesTex"; }
  SClass_ID SuperClassID() override { return TEXMAP_CLASS_ID; }
  Class_ID ClassID() override { return KeloEdgesTexClassId; }
  const char *Category() override { return ""; }
  const char *InternalName() override { return "EdgesTex"; }
  HINSTANCE HInstance() override { return moduleInstance(); }

private:
  std::unique_ptr<ParamBlockDesc2> block_;
  KRenderCompatibility compatibility_;
};

// Squared distance of q from the line through the origin along e.
float lineDistanceSqr(const Vector &q, const Vector &e) { return (q - e * ((e * q) / e.lengthSqr())).lengthSqr(); }

// A triangle with a zero-length edge or no area has no edges to measure against.
bool degenerate(const Vector &e1, const Vector &e2) {
  // Each length tested here is a divisor later on: the three edges in lineDistanceSqr, the cross
  // product in pixelEdge. Both must therefore be called only after this test has returned false.
  return e1.lengthSqr() == 0.0f || e2.lengthSqr() == 0.0f || (e2 - e1).lengthSqr() == 0.0f ||
         (e1 ^ e2).lengthSqr() == 0.0f;
}

// World units: the point b1 e1 + b2 e2 lies within thickness of a visible edge's line.
bool worldEdge(const Vector &e1, const Vector &e2, float b1, float b2, int visible, float thickness) {
  // q is measured from the triangle's first corner, where edges 01 and 20 meet. Edge 12 does not
  // pass through that corner, so its test moves the origin to the second corner by subtracting e1.
  const Vector q = e1 * b1 + e2 * b2;
  // Squares are compared to avoid a root. With e1 = (4, 0, 0), e2 = (0, 3, 0), b1 = 0.5 and b2 =
  // 0.01, q is (2, 0.03, 0); its squared distance from edge 01 is 0.0009, below 0.01 for a
  // thickness of 0.1. A thickness of 0 marks nothing.
  const float limit = thickness * thickness;
  return ((visible & edge01) && lineDistanceSqr(q, e1) < limit) ||
         ((visible & edge20) && lineDistanceSqr(q, e2) < limit) ||
         ((visible & edge12) && lineDistanceSqr(q - e1, e2 - e1) < limit);
}

// Pixels: a corner of the pixel footprint around the point crosses a visible edge.
bool pixelEdge(const Vector &e1, const Vector &e2, float b1, float b2, const Vector &dPdx, const Vector &dPdy,
               int visible, float pixelWidth) {
  const Vector n = e1 ^ e2;
  const float det = n.lengthSqr();
  // The dual vectors turn a world offset into changes of b1 and b2: dual1 * e1 is 1 and dual1 * e2
  // is 0, and the reverse holds for dual2. Any part of the offset along the normal drops out.
  const Vector dual1 = (e2 ^ n) / det, dual2 = (n ^ e1) / det;
  // Half the width to each side, so the footprint spans pixelWidth pixels in total.
  const Vector hx = dPdx * (0.5f * pixelWidth), hy = dPdy * (0.5f * pixelWidth);
  for (const Vector &d : {hx + hy, hx - hy, hy - hx, -hx - hy}) {
    const float c1 = b1 + dual1 * d, c2 = b2 + dual2 * d;
    // A coordinate below 0, or a sum above 1, means that the corner lies beyond that edge. With e1
    // = (4, 0, 0), e2 = (0, 3, 0), b2 = 0.02 and a half step of 0.1 along y, c2 reaches 0.02 -
    // 0.033 = -0.013, so the point counts as on edge 01.
    if (((visible & edge20) && c1 < 0.0f) || ((visible & edge01) && c2 < 0.0f) || ((visible & edge12) && c1 + c2 > 1.0f))
      return true;
  }
  return false;
}

}  // namespace

ClassDesc2 *GetKeloEdgesTexDesc() {
  static KeloEdgesTexClassDesc desc;
  return &desc;
}

KeloEdgesTex::KeloEdgesTex() {
  // Update uses pblock_ unchecked and depends on the block made here, whereas the methods that use
  // uvGen_ allow for null.
  ReplaceReference(uvGenRef, GetNewDefaultUVGen());
  GetKeloEdgesTexDesc()->MakeAutoParamBlocks(this);
}

void *KeloEdgesTex::GetInterface(ULONG id) {
  // Cast to ISubMap before it becomes a void *, because the receiver reads the pointer as that
  // type.
  if (id == I_SUBMAP)
    return static_cast<ISubMap *>(&subMaps_);
  if (id == keloObjectInterfaceIdA || id == keloObjectInterfaceIdB)
    return this;
  return Texmap::GetInterface(id);
}

std::string KeloEdgesTex::SubAnimName(int i) {
  switch (i) {
  case uvGenRef:
    return "Coords";
  case blockRef:
    return "Parameters";
  case subMapRef:
    return GetSubTexmapTVName(0);
  default:
    return {};
  }
}

RefTargetHandle KeloEdgesTex::GetReference(int i) {
  switch (i) {
  case uvGenRef:
    return uvGen_;
  case blockRef:
    return pblock_;
  case subMapRef:
    return subMap_;
  default:
    return nullptr;
  }
}

void KeloEdgesTex::SetReference(int i, RefTargetHandle target) {
  switch (i) {
  case uvGenRef:
    // The casts store null for a target of the wrong type as well as for a null target.
    uvGen_ = dynamic_cast<UVGen *>(target);
    break;
  case blockRef:
    pblock_ = dynamic_cast<IParamBlock2 *>(target);
    break;
  case subMapRef:
    subMap_ = dynamic_cast<Texmap *>(target);
    break;
  default:
    break;
  }
}

void KeloEdgesTex::SetSubTexmap(int i, Texmap *map) {
  // Goes through ReplaceReference, not a plain assignment, so that the host keeps track of the
  // dependency; SetReference then stores the pointer.
  if (i == 0)
    ReplaceReference(subMapRef + i, map);
}

RefResult KeloEdgesTex::NotifyRefChanged(const Interval &, RefTargetHandle target, PartID &, RefMessage message) {
  if (message == REFMSG_CHANGE) {
    // Any change, whether from the block, the UV generator or the sub-map, makes the next Update
    // read all parameters again.
    validity_ = NEVER;
    if (target != nullptr && target == pblock_ && pblock_->GetMap() != nullptr)
      pblock_->GetMap()->Invalidate();
  }
  return REF_SUCCEED;
}

void KeloEdgesTex::Update(TimeValue t, Interval &valid) {
  if (!validity_.InInterval(t)) {
    // Widest first, then narrowed by each GetValue to the span in which all five values hold.
    validity_ = FOREVER;
    pblock_->GetValue(thickness, t, thickness_, validity_);
    pblock_->GetValue(hiddenEdges, t, hiddenEdges_, validity_);
    pblock_->GetValue(widthType, t, widthType_, validity_);
    pblock_->GetValue(pixelWidth, t, pixelWidth_, validity_);
    pblock_->GetValue(edgesColor, t, edgesColor_, validity_);
  }
  valid &= validity_;
}

Interval KeloEdgesTex::Validity(TimeValue t) {
  Interval valid = FOREVER;
  // Refreshes the cache for t, since the stored interval may belong to another time.
  Update(t, valid);
  return validity_;
}

void KeloEdgesTex::Reset() {
  if (uvGen_ != nullptr)
    uvGen_->Reset();
  validity_ = NEVER;
  GetKeloEdgesTexDesc()->Reset(this);
}

bool KeloEdgesTex::nearBarycentricEdge(ShadeContext &sc) const {
  const Point3 b = sc.BarycentricCoords();
  // Here thickness is a fraction of the triangle and not a length: at 0.1 a point with coordinates
  // (0.05, 0.5, 0.45) is on an edge. Edge visibility and width type play no part.
  return thickness_ > b.x || thickness_ > b.y || thickness_ > b.z;
}

bool KeloEdgesTex::onEdge(ShadeContext &sc) const {
  // This test guards the cast below: only a ray context has the hit record and pixel derivatives
  // that the exact tests need.
  if (!isRayContext(sc))
    return nearBarycentricEdge(sc);
  auto &rc = static_cast<RayContext &>(sc);
  const KUtils::IntersectionData &hit = rc.hit;
  // A collapsed triangle would make the exact tests divide by zero, so it falls back to the
  // barycentric one.
  if (degenerate(hit.e1, hit.e2))
    return nearBarycentricEdge(sc);
  // With no shade data to ask, or with hidden edges switched on, all three edges count as visible.
  const int visible = hit.shadeData == nullptr || hiddenEdges_ ? allEdges : hit.shadeData->getEdgeVisibility(rc);
  // bary.y and bary.z are the weights of e1 and e2. Type 0 measures thickness_ in world units;
  // other values use pixelWidth_.
  if (widthType_ == 0)
    return worldEdge(hit.e1, hit.e2, hit.bary.y, hit.bary.z, visible, thickness_);
  return pixelEdge(hit.e1, hit.e2, hit.bary.y, hit.bary.z, rc.dPdx, rc.dPdy, visible, pixelWidth_);
}

AColor KeloEdgesTex::EvalColor(ShadeContext &sc) {
  if (!onEdge(sc))
    return AColor(0.0f, 0.0f, 0.0f, 0.0f);
  return AColor(edgesColor_.r, edgesColor_.g, edgesColor_.b, 1.0f);
}

Point3 KeloEdgesTex::EvalNormalPerturb(ShadeContext &sc) {
  if (!isRayContext(sc))
    return nearBarycentricEdge(sc) ? Point3(edgesColor_.r, edgesColor_.g, edgesColor_.b) : Point3();
  auto &rc = static_cast<RayContext &>(sc);
  // Both a missing surface and one without the edge normal interface end in a zero vector, that
  // is, no bump.
  auto *bend = rc.hit.surfaceData != nullptr
                   ? dynamic_cast<EdgeNormalInterface *>(rc.hit.surfaceData->findInterface(EdgeNormalInterface::id))
                   : nullptr;
  if (bend == nullptr)
    return Point3();
  Vector bent;
  bend->edgeNormal(bent, rc, thickness_);
  // Returned as a difference, so that adding it to the hit normal yields the bent one; it is
  // worked out in world space and then converted to the context's space.
  const Vector change = bent - rc.hit.normal;
  return sc.VectorFrom(Point3(change.x, change.y, change.z), REF_WORLD);
}

void KeloEdgesTex::GetUVTransform(Matrix3 &uvtrans) {
  // Without a generator the caller's matrix is left as it was.
  if (uvGen_ != nullptr)
    uvGen_->GetUVTransform(uvtrans);
}

int KeloEdgesTex::GetTextureTiling() { return uvGen_ != nullptr ? uvGen_->GetTextureTiling() : 0; }

int KeloEdgesTex::GetUVWSource() { return uvGen_ != nullptr ? uvGen_->GetUVWSource() : UVWSRC_EXPLICIT; }

ULONG KeloEdgesTex::LocalRequirements(int subMtlNum) { return uvGen_ != nullptr ? uvGen_->Requirements(subMtlNum) : 0; }

ParamDlg *KeloEdgesTex::CreateParamDlg(HWND hwMtlEdit, IMtlParams *imp) {
  return GetKeloEdgesTexDesc()->CreateParamDlgs(hwMtlEdit, imp, this);
}

IOResult KeloEdgesTex::Save(ISave *isave) {
  // The version has a chunk of its own ahead of the base data, so Load can tell its absence from
  // any stored value.
  isave->BeginChunk(versionChunk);
  writeI32(isave, currentVersion);
  isave->EndChunk();
  isave->BeginChunk(baseChunk);
  const IOResult base = MtlBase::Save(isave);
  isave->EndChunk();
  return base == IO_OK && isave->ok() ? IO_OK : IO_ERROR;
}

IOResult KeloEdgesTex::Load(ILoad *iload) {
  // The callback is registered before reading because the version and the block's loaded values
  // are both needed, and both are in place only once loading has finished.
  iload->RegisterPostLoadCallback(new PostLoad(*this));
  // Assumed until a version chunk says otherwise, so a file without one counts as old.
  version_ = oldVersion;
  IOResult result;
  while ((result = iload->OpenChunk()) == IO_OK) {
    if (iload->CurChunkID() == versionChunk) {
      int32_t version = 0;
      if (readI32(iload, version) != IO_OK)
        return IO_ERROR;
      version_ = version;
    } else if (iload->CurChunkID() == baseChunk && MtlBase::Load(iload) != IO_OK) {
      return IO_ERROR;
    }
    if ((result = iload->CloseChunk()) != IO_OK)
      return result;
  }
  return result == IO_END ? IO_OK : result;
}

void KeloEdgesTex::PostLoad::proc(ILoad *) {
  // Old scenes hold no width type and would take the default of 1, pixels; setting 0 keeps their
  // thickness in world units.
  if (map_.version_ == oldVersion && map_.pblock_ != nullptr)
    map_.pblock_->SetValue(widthType, 0, 0);
  // Load allocated this object with new and keeps no pointer to it, so it frees itself; nothing
  // may use its members after this.
  delete this;
}

ReferenceTarget *KeloEdgesTex::Clone(RemapDir &remap) {
  auto *copy = new KeloEdgesTex();
  copy->SetName(GetName());
  // Copied by hand because it is a plain member and not one of the references cloned below.
  copy->version_ = version_;
  BaseClone(this, copy, remap);
  // Each reference made by the constructor is replaced by a clone of the source's, so the copy
  // shares no block or generator with it unless the remapping says so.
  for (int i = 0; i < NumRefs(); ++i)
    copy->ReplaceReference(i, remap.CloneRef(GetReference(i)));
  return copy;
}
