/*
 * Keeps a camera's parameters in one CameraState, which the setters change and EvalCameraState
 * copies out whole. Save and Load share transfer, so both directions use one field order. The
 * camera kind is not stored: the object must be constructed with the right type before Load.
 */
#include "host/camera.h"

#include "host/chunkfields.h"
#include "host/inode.h"

RefResult GenCamera::EvalCameraState(TimeValue, Interval &, CameraState *cs) {
  *cs = state_;
  return REF_SUCCEED;
}

void GenCamera::UpdateTargDistance(TimeValue t, INode *inode) {
  if (type_ != TARGETED_CAMERA || inode == nullptr || inode->GetTarget() == nullptr) return;
  state_.tdist = (inode->GetNodeTM(t).GetTrans() - inode->GetTarget()->GetNodeTM(t).GetTrans()).Length();
}

void GenCamera::SetClipDist(TimeValue, int which, float f) {
  if (which == CAM_HITHER_CLIP) state_.hither = f;
  else if (which == CAM_YON_CLIP) state_.yon = f;
}

void GenCamera::SetEnvRange(TimeValue, int which, float f) {
  if (which == ENV_NEAR_RANGE) state_.nearRange = f;
  else if (which == ENV_FAR_RANGE) state_.farRange = f;
}

template <class Io>
void GenCamera::transfer(Io &io) {
  // The order of these two lists is the chunk layout: three 32-bit words, then six floats.
  // Reordering or inserting a field makes saved cameras load wrongly.
  for (int *i : {&state_.isOrtho, &state_.horzLine, &state_.manualClip})
    word(io, *i);
  for (float *f : {&state_.fov, &state_.tdist, &state_.hither, &state_.yon, &state_.nearRange, &state_.farRange})
    io.field(*f);
}

IOResult GenCamera::Save(ISave *isave) {
  ChunkWriter io(isave);
  transfer(io);
  return io.ok() ? IO_OK : IO_ERROR;
}

IOResult GenCamera::Load(ILoad *iload) {
  ChunkReader io(iload);
  transfer(io);
  return io.ok() ? IO_OK : IO_ERROR;
}
