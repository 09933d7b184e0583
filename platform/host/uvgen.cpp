/*
 * Creates texture-coordinate generators, turns their offset and scale into a matrix, and saves,
 * loads and clones their settings. Save and Load share an untagged layout of three integers and
 * then four floats, so both must change together. A new setting also has to go into Reset and
 * Clone.
 */
#include "host/uvgen.h"

#include "host/classdesc.h"
#include "host/iload.h"
#include "host/isave.h"
#include "host/matrix3.h"
#include "host/remapdir.h"

namespace {

class UVGenClassDesc : public ClassDesc2 {
public:
  int IsPublic() override { return 0; }
  void *Create(BOOL) override { return new UVGen; }
  const char *ClassName() override { return "UVGen"; }
  SClass_ID SuperClassID() override { return UVGEN_CLASS_ID; }
  Class_ID ClassID() override { return uvGenClassID; }
  const char *Category() override { return ""; }
  const char *InternalName() override { return "UVGen"; }
};

UVGenClassDesc uvGenDesc;

}  // namespace

ClassDesc2 *GetUVGenDesc() { return &uvGenDesc; }

UVGen *GetNewDefaultUVGen() { return new UVGen; }

void UVGen::GetUVTransform(Matrix3 &uvtrans) {
  uvtrans = Matrix3(TRUE);
  // The scales sit on the diagonal and the offset in the translation row, so u becomes u * uScale_
  // + uOffset_: with scale 2 and offset 0.5, 0.25 maps to 1.0.
  uvtrans.SetRow(0, Point3(uScale_, 0.0f, 0.0f));
  uvtrans.SetRow(1, Point3(0.0f, vScale_, 0.0f));
  uvtrans.SetTrans(Point3(uOffset_, vOffset_, 0.0f));
  uvtrans.ValidateFlags();
}

void UVGen::Reset() {
  source_ = UVWSRC_EXPLICIT;
  channel_ = 1;
  tiling_ = U_WRAP | V_WRAP;
  uOffset_ = vOffset_ = 0.0f;
  uScale_ = vScale_ = 1.0f;
}

IOResult UVGen::Save(ISave *isave) {
  isave->BeginChunk(settingsChunk);
  for (int value : {source_, channel_, tiling_})
    writeI32(isave, value);
  for (float value : {uOffset_, vOffset_, uScale_, vScale_})
    writeF32(isave, value);
  isave->EndChunk();
  return isave->ok() ? IO_OK : IO_ERROR;
}

IOResult UVGen::Load(ILoad *iload) {
  IOResult result;
  while ((result = iload->OpenChunk()) == IO_OK) {
    // A chunk with another id is closed unread and the loop goes on.
    if (iload->CurChunkID() == settingsChunk) {
      // Values are read into locals first, so a chunk that fails partway leaves the members as
      // they were.
      int32_t ints[3] = {};
      float floats[4] = {};
      for (int32_t &value : ints)
        if (readI32(iload, value) != IO_OK)
          return IO_ERROR;
      for (float &value : floats)
        if (readF32(iload, value) != IO_OK)
          return IO_ERROR;
      source_ = ints[0], channel_ = ints[1], tiling_ = ints[2];
      uOffset_ = floats[0], vOffset_ = floats[1], uScale_ = floats[2], vScale_ = floats[3];
    }
    if ((result = iload->CloseChunk()) != IO_OK)
      return result;
  }
  // IO_END is the normal way out of the loop; any other result is passed on as the failure.
  return result == IO_END ? IO_OK : result;
}

ReferenceTarget *UVGen::Clone(RemapDir &remap) {
  auto *copy = new UVGen;
  copy->source_ = source_;
  copy->channel_ = channel_;
  copy->tiling_ = tiling_;
  copy->uOffset_ = uOffset_, copy->vOffset_ = vOffset_;
  copy->uScale_ = uScale_, copy->vScale_ = vScale_;
  BaseClone(this, copy, remap);
  return copy;
}
