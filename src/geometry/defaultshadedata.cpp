/*
 * Answers texture-coordinate questions about a hit from the UVWs of the face's three corners,
 * which faceUVWs supplies, and gives fixed values for face and object numbers. getUVWcoords blends
 * the corners by the hit's barycentrics, while derivatives and bases also use the face's edges e1
 * and e2. When faceUVWs finds nothing, coordinates, derivatives, bases and normal are zero
 * vectors.
 */
#include "geometry/defaultshadedata.h"

namespace KUtils {

namespace {

const Vector zero(0.0f, 0.0f, 0.0f);

// v / s when s is large enough against v's length not to blow it up (s^2 * 1e18 > |v|^2).
bool divideIfSafe(const Vector& v, float s, Vector& out) {
  if (s * s * 1e18f <= v.lengthSqr()) return false;
  out = v / s;
  return true;
}

}  // namespace

OwnedInterface* DefaultShadeData::findInterface(uint64_t id) {
  return id == builtInInterfaceId ? &surfaceId : InterfaceHolder::findInterface(id);
}

Vector DefaultShadeData::getUVWcoords(const KeloContext& context, int channel) {
  Vector uvw[3];
  if (!faceUVWs(context, channel, uvw)) return zero;
  return interpolateCorners(uvw, context.hit.bary);
}

Vector DefaultShadeData::fetchCorners(const KeloContext& context, int channel, FaceUVWCache& cache, uint64_t owner) {
  cache.found = faceUVWs(context, channel, cache.uvws);
  cache.owner = owner;
  cache.face = context.hit.faceIndex;
  cache.channel = channel;
  // The time is kept as the float's bits, so it is matched exactly and not by nearness.
  cache.time = std::bit_cast<uint32_t>(context.time);
  return cache.at(context.hit.bary);
}

void DefaultShadeData::getUVWderivs(const KeloContext& context, int channel, Vector* out) {
  out[0] = out[1] = zero;
  Vector uvw[3];
  if (!faceUVWs(context, channel, uvw)) return;
  const Vector& e1 = context.hit.e1;
  const Vector& e2 = context.hit.e2;
  const Vector n = e1 ^ e2;
  // d equals |n|^2, so a and c below pick out the shares of e1 and e2 in a vector on the face.
  // With e1 = (2,0,0) and e2 = (0,4,0), n is (0,0,8), d is 64, a is (0.5,0,0) and c is (0,0.25,0).
  const float d = e1 * (e2 ^ n);
  // A face without area (n zero) has no derivatives either, rather than dividing by zero.
  if (d * d * 1e18f <= n.lengthSqr()) return;
  const Vector scaled = n / d;
  const Vector a = e2 ^ scaled;
  const Vector c = scaled ^ e1;
  const Vector d1 = uvw[1] - uvw[0];
  const Vector d2 = uvw[2] - uvw[0];
  const Vector* dP[2] = {&context.dPdx, &context.dPdy};
  for (int i = 0; i < 2; i++) out[i] = d1 * (*dP[i] * a) + d2 * (*dP[i] * c);
}

void DefaultShadeData::getUVWbases(const KeloContext& context, int channel, Vector* out) {
  out[0] = out[1] = out[2] = zero;
  Vector uvw[3];
  if (!faceUVWs(context, channel, uvw)) return;
  const Vector& e1 = context.hit.e1;
  const Vector& e2 = context.hit.e2;
  const float du1 = uvw[1].x - uvw[0].x, dv1 = uvw[1].y - uvw[0].y;
  const float du2 = uvw[2].x - uvw[0].x, dv2 = uvw[2].y - uvw[0].y;
  const float d = du1 * dv2 - du2 * dv1;
  // Solves for the change of position per u; when the UV triangle is flat, one edge alone is used,
  // and zero stays when neither serves. With v equal at all corners and du1 = 1, out[0] is e1,
  // while out[1] and out[2] stay zero.
  if (!divideIfSafe(e1 * dv2 - e2 * dv1, d, out[0]) && !divideIfSafe(e1, du1, out[0])) divideIfSafe(e2, du2, out[0]);
  if (!divideIfSafe(e2 * du1 - e1 * du2, d, out[1]) && !divideIfSafe(e1, dv1, out[1])) divideIfSafe(e2, dv2, out[1]);
  out[2] = out[0] ^ out[1];
}

Vector DefaultShadeData::getUVWnormal(const KeloContext& context, int channel) {
  Vector uvw[3];
  if (!faceUVWs(context, channel, uvw)) return zero;
  const Vector n = (uvw[1] - uvw[0]) ^ (uvw[2] - uvw[0]);
  const float length = n.length();
  // Corners on one line in UVW have no normal; the z axis is given instead of dividing by 0.
  return length > 0.0f ? n / length : Vector(0.0f, 0.0f, 1.0f);
}

int DefaultShadeData::getFaceMtlID(const KeloContext&) { return 0; }

int DefaultShadeData::getObjectID(const KeloContext&) { return 0; }

int DefaultShadeData::getSmoothingGroup(const KeloContext&) { return 0; }

int DefaultShadeData::getEdgeVisibility(const KeloContext&) { return 7; }

void DefaultShadeData::getSmoothUVWbases(const KeloContext& context, int channel, Vector* out) {
  getUVWbases(context, channel, out);
}

}  // namespace KUtils
