/*
 * Wraps the host's own material data in a chunk, so that an object's Save and Load can hand their
 * work over.
 */
#include "materials/mtlbasechunk.h"

#include "host/isave.h"
#include "host/mtl.h"

IOResult saveMtlBaseChunk(MtlBase &object, ISave *isave, USHORT id) {
  isave->BeginChunk(id);
  // The qualified name bypasses virtual dispatch; an override of Save that calls this function
  // would otherwise recurse.
  const IOResult base = object.MtlBase::Save(isave);
  isave->EndChunk();
  return base == IO_OK && isave->ok() ? IO_OK : IO_ERROR;
}

IOResult loadMtlBaseChunk(MtlBase &object, ILoad *iload, USHORT id) {
  IOResult result;
  while ((result = iload->OpenChunk()) == IO_OK) {
    if (iload->CurChunkID() == id && object.MtlBase::Load(iload) != IO_OK)
      return IO_ERROR;
    if ((result = iload->CloseChunk()) != IO_OK)
      return result;
  }
  return result == IO_END ? IO_OK : result;
}
