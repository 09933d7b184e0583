/*
 * Creates, saves, loads and clones bitmap parameter values, storing just the name, frame and gamma
 * of the description.
 */
#include "host/pbbitmap.h"

#include "host/chunkfields.h"
#include "host/classdesc.h"
#include "host/iload.h"
#include "host/isave.h"
#include "host/remapdir.h"

namespace {

class PBBitmapClassDesc : public ClassDesc2 {
public:
  int IsPublic() override { return 0; }
  void *Create(BOOL) override { return new PBBitmap; }
  const char *ClassName() override { return "PBBitmap"; }
  SClass_ID SuperClassID() override { return PBBITMAP_CLASS_ID; }
  Class_ID ClassID() override { return pbBitmapClassID; }
  const char *Category() override { return ""; }
  const char *InternalName() override { return "PBBitmap"; }
};

PBBitmapClassDesc pbBitmapDesc;

// Save and Load both go through this one list, so its order is the file layout: a field moved or
// inserted here makes existing scenes read wrongly.
template <class Io>
void transfer(Io &io, std::string &name, int32_t &frame, float &gamma) {
  io.field(name);
  io.field(frame);
  io.field(gamma);
}

} // namespace

ClassDesc2 *GetPBBitmapDesc() { return &pbBitmapDesc; }

IOResult PBBitmap::Save(ISave *isave) {
  std::string name = bi.Name();
  int32_t frame = bi.CurrentFrame();
  float gamma = bi.Gamma();
  ChunkWriter io(isave);
  isave->BeginChunk(infoChunk);
  transfer(io, name, frame, gamma);
  isave->EndChunk();
  return io.ok() && isave->ok() ? IO_OK : IO_ERROR;
}

IOResult PBBitmap::Load(ILoad *iload) {
  IOResult result;
  // Chunks with other ids are closed unread, and IO_END is the normal way out, so an object
  // without an info chunk loads successfully with bi unchanged.
  while ((result = iload->OpenChunk()) == IO_OK) {
    if (iload->CurChunkID() == infoChunk) {
      std::string name;
      int32_t frame = 0;
      float gamma = 0.0f;
      ChunkReader io(iload);
      transfer(io, name, frame, gamma);
      if (!io.ok())
        return IO_ERROR;
      // This replaces the whole description, so frame and gamma must be set after it.
      bi = BitmapInfo(name.c_str());
      bi.SetCurrentFrame(frame);
      bi.SetGamma(gamma);
    }
    if ((result = iload->CloseChunk()) != IO_OK)
      return result;
  }
  return result == IO_END ? IO_OK : result;
}

ReferenceTarget *PBBitmap::Clone(RemapDir &remap) {
  // The copy's bm stays null: both destructors would otherwise release the same bitmap.
  auto *copy = new PBBitmap(bi);
  BaseClone(this, copy, remap);
  return copy;
}
