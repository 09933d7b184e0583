// The base of every shade-data holder that geometry puts into a ray hit (render meshes, proxy
// instances, fur): it answers the ray context's texture-coordinate questions from the three UVWs
// of the hit face, which the derived class supplies through getFaceUVWs. All operations run on
// render threads at once and only read.
#pragma once

#include <bit>
#include <cstdint>

#include "driver/sequencedata.h"
#include "foundation/interfaceholder.h"
#include "foundation/quilmarexport.h"
#include "geometry/corerecords.h"
#include "sobrane/kelocontext.h"
#include "sobrane/vector.h"

namespace KUtils {

class KeloContext;

// The corner UVWs uvw weighted by the barycentric coordinates b.
inline Vector interpolateCorners(const Vector uvw[3], const Vector& b) {
  return uvw[0] * b.x + uvw[1] * b.y + uvw[2] * b.z;
}

// The corner UVWs of the face a caller asked last, kept per render thread by a caller that asks
// the same face many times in a row (a displacement function evaluates point after point of one
// face). owner names the shade data and the frame they were fetched for; 0 is none.
struct FaceUVWCache {
  uint64_t owner = 0;
  int face = -1;
  int channel = 0;
  uint32_t time = 0;  // the context's time, bit for bit
  int found = 0;
  Vector uvws[3];

  // The corners were fetched for owner and the context's face and time in channel.
  bool holds(const KeloContext& context, int askedChannel, uint64_t askedOwner) const {
    return owner == askedOwner && face == context.hit.faceIndex && channel == askedChannel &&
           time == std::bit_cast<uint32_t>(context.time);
  }
  // The kept corners weighted by the barycentric coordinates b; zeros without data.
  Vector at(const Vector& b) const { return found ? interpolateCorners(uvws, b) : Vector(0.0f, 0.0f, 0.0f); }
};

// The slot order is binding: InterfaceHolder's, then the operations below.
class QUILMAR_EXPORT DefaultShadeData : public InterfaceHolder {
public:
  // The surface-identifier part, which the holder answers for builtInInterfaceId.
  BuiltInInterface surfaceId{this};

  // surfaceId for builtInInterfaceId; the holder's list for any other identifier.
  OwnedInterface* findInterface(uint64_t id) override;

  // The questions below use map channel 1 in a material-editor render, whatever channel is asked,
  // and answer zeros when getFaceUVWs has no data.

  // The hit's UVW: the face's corner UVWs weighted by the barycentric coordinates.
  virtual Vector getUVWcoords(const KeloContext& context, int channel);
  // The UVW change per image pixel along x and along y, into out[0] and out[1]; zeros for a face
  // without area.
  virtual void getUVWderivs(const KeloContext& context, int channel, Vector* out);
  // The world directions in which U, V and W grow, into out[0] to out[2]; a direction the face's
  // UVWs do not span is zero.
  virtual void getUVWbases(const KeloContext& context, int channel, Vector* out);
  // The unit normal of the face in UVW space; (0, 0, 1) for a face whose UVWs span no area.
  virtual Vector getUVWnormal(const KeloContext& context, int channel);
  // 0 by default.
  virtual int getFaceMtlID(const KeloContext& context);
  virtual int getObjectID(const KeloContext& context);
  virtual int getSmoothingGroup(const KeloContext& context);
  // Bits 0 to 2 are the visibilities of edges 0 to 2; all visible (7) by default.
  virtual int getEdgeVisibility(const KeloContext& context);
  // getUVWbases by default.
  virtual void getSmoothUVWbases(const KeloContext& context, int channel, Vector* out);
  // The UVWs of corners 0, 1 and 2 of the hit face in map channel, into uvws[0] to uvws[2];
  // 0 when the face has no data in that channel.
  virtual int getFaceUVWs(Vector* uvws, int channel, const KeloContext& context) = 0;

  // Map channel 1 in a material-editor render, else channel.
  static int usedChannel(const KeloContext& context, int channel);

  // The default getUVWcoords with the face's corners kept in cache: they are fetched again only
  // for another owner, face, channel or context time. For shade data whose corners depend on
  // nothing else during owner's frame.
  Vector cachedUVWcoords(const KeloContext& context, int channel, FaceUVWCache& cache, uint64_t owner) {
    if (!cache.holds(context, channel, owner)) return fetchCorners(context, channel, cache, owner);
    return cache.at(context.hit.bary);
  }

private:
  // Fills cache for owner and the context's face, channel and time, and answers from it; out of
  // line, so that the kept corners' path stays short and needs no stack frame.
  Vector fetchCorners(const KeloContext& context, int channel, FaceUVWCache& cache, uint64_t owner);

  // The corner UVWs of the channel the context's sequence asks for; false without data.
  bool faceUVWs(const KeloContext& context, int channel, Vector* uvws) {
    return getFaceUVWs(uvws, usedChannel(context, channel), context) != 0;
  }
};

// Inline and straight from the core: every texture-coordinate lookup runs it, some twice.
inline int DefaultShadeData::usedChannel(const KeloContext& context, int channel) {
  const SequenceData* sequence = static_cast<const SequenceData*>(coreSequence(context.core));
  return sequence && sequence->mtlEditRender ? 1 : channel;
}

}  // namespace KUtils
