/*
 * Merges the shapes of a particle system into one mesh, in two passes over the particles. The
 * first adds up vertices, faces and texture vertices so that the arrays are sized once; the second
 * appends each shape at the running offsets vb, fb and tb. Both passes must skip and count by the
 * same tests, or the offsets no longer fit the arrays. Vertices go from shape space to world space
 * by the particle's placement, then to object space by the node's inverse matrix. Whether
 * velocities has entries decides if the second pass also works out motion.
 */
#include "geometry/particlemesh.h"

#include "geometry/corerecords.h"
#include "host/inode.h"
#include "host/matrix3.h"
#include "host/mesh.h"
#include "host/particleflow.h"
#include "sobrane/progresscallback.h"

#include <algorithm>
#include <climits>
#include <cstdint>

using KUtils::Vector;

namespace {

struct Channels {
  IParticleAmountChannel* amount;
  IParticleValueChannel<Point3>* position;
  IParticleValueChannel<Point3>* speed;
  IParticleValueChannel<Quat>* orientation;
  IParticleValueChannel<AngAxis>* spin;
  IParticleValueChannel<Point3>* scale;
  IParticleValueChannel<Mesh*>* shape;
  IParticleValueChannel<int>* mtlIndex;
};

// The id fixes the type of what a container answers.
template <class T>
T* channel(ParticleContainer& container, int k) {
  return static_cast<T*>(container.GetInterface(ParticleChannelID(k)));
}

// Filled by position, in the field order of Channels. Position, speed and scale share one type, so
// swapping two of them would still compile.
Channels channelsOf(ParticleContainer& c) {
  return {channel<IParticleAmountChannel>(c, PARTICLE_AMOUNT),
          channel<IParticleValueChannel<Point3>>(c, PARTICLE_POSITION),
          channel<IParticleValueChannel<Point3>>(c, PARTICLE_SPEED),
          channel<IParticleValueChannel<Quat>>(c, PARTICLE_ORIENTATION),
          channel<IParticleValueChannel<AngAxis>>(c, PARTICLE_SPIN),
          channel<IParticleValueChannel<Point3>>(c, PARTICLE_SCALE),
          channel<IParticleValueChannel<Mesh*>>(c, PARTICLE_SHAPE),
          channel<IParticleValueChannel<int>>(c, PARTICLE_MTLINDEX)};
}

// Whether a shape's texture faces can be carried over: one per face, each indexing the shape's
// own texture vertices. Particles mostly share one shape, so the last answer is kept.
class TextureFaceCheck {
public:
  // The answer is cached by address alone, which relies on shapes staying unchanged while a mesh
  // is assembled. Shapes that alternate A, B, A are checked three times.
  bool usable(const Mesh& shape) {
    if (&shape != last) {
      last = &shape;
      answer = check(shape);
    }
    return answer;
  }

private:
  static bool check(const Mesh& shape) {
    if (!shape.tvFace || shape.getNumTVFaces() < shape.numFaces || !shape.tVerts || shape.numTVerts <= 0) return false;
    // With 4 texture vertices, indices 0 to 3 pass and 4 fails. One bad index rejects the whole
    // shape.
    const DWORD limit = static_cast<DWORD>(shape.numTVerts);
    for (int f = 0; f < shape.numFaces; f++)
      for (DWORD index : shape.tvFace[f].t)
        if (index >= limit) return false;
    return true;
  }

  const Mesh* last = nullptr;
  bool answer = false;
};

bool hasTextureVerts(const Mesh& shape) { return shape.tVerts && shape.numTVerts > 0; }

Vector toVector(const Point3& p) { return Vector(p.x, p.y, p.z); }

}  // namespace

Mesh* assembleParticleMesh(IParticleSystem& system, INode* node, int t, KUtils::KeloCore* core,
                           std::vector<Vector>& velocities) {
  velocities.clear();
  // The update comes first so that the container and its channels are read for time t.
  system.UpdateParticles(t);
  ParticleContainer* container = system.GetParticleContainer();
  if (!container) return nullptr;
  const Channels ch = channelsOf(*container);
  // Zero without an amount or shape channel, which keeps both loops off a null ch.shape.
  const int n = ch.amount && ch.shape ? std::max(ch.amount->Count(), 0) : 0;
  KUtils::ProgressCallback* log = coreProgress(core);
  if (log) log->info("Number of particles for \"%s\" is %i\n", node->GetName(), n);

  Mesh* mesh = new Mesh;
  TextureFaceCheck textureFaces;
  // The sums are 64-bit because an int could overflow: 50,000 particles sharing a shape of 50,000
  // vertices need 2.5 billion, above INT_MAX at about 2.147 billion.
  int64_t numVerts = 0, numFaces = 0, numTVerts = 0, numTVFaces = 0;
  for (int i = 0; i < n; i++) {
    const Mesh* shape = ch.shape->GetValue(i);
    if (!shape) continue;
    numVerts += shape->numVerts;
    numFaces += shape->numFaces;
    if (hasTextureVerts(*shape)) numTVerts += shape->numTVerts;
    if (textureFaces.usable(*shape)) numTVFaces += shape->numFaces;
  }
  // numTVFaces needs no test of its own, as it never exceeds numFaces.
  if (numVerts > INT_MAX || numFaces > INT_MAX || numTVerts > INT_MAX) {
    if (log)
      log->error("The particles of \"%s\" need %lld faces, %lld vertices and %lld texture vertices, more than a mesh "
                 "holds\n",
                 node->GetName(), static_cast<long long>(numFaces), static_cast<long long>(numVerts),
                 static_cast<long long>(numTVerts));
    return mesh;
  }
  mesh->setNumFaces(static_cast<int>(numFaces));
  mesh->setNumVerts(static_cast<int>(numVerts));
  // Texture faces run parallel to the faces, so a single usable shape gives every face an entry.
  mesh->setNumTVFaces(numTVFaces > 0 ? static_cast<int>(numFaces) : 0);
  mesh->setNumTVerts(static_cast<int>(numTVerts));

  const KUtils::KeloSequenceData* sequence = coreSequence(core);
  if (sequence && sequence->params.moblur_on) velocities.assign(static_cast<size_t>(numVerts), Vector(0.0f, 0.0f, 0.0f));
  const float blur = sequence ? sequence->params.moblur_duration : 1.0f;
  // Speed and spin are taken per tick: 160 ticks a frame and a duration of 0.5 give 80, so a speed
  // of 0.1 moves a particle 8 units.
  const float ticks = static_cast<float>(GetTicksPerFrame()) * blur;
  const Matrix3 inv = Inverse(node->GetObjTMAfterWSM(t));

  int vb = 0, fb = 0, tb = 0;
  for (int i = 0; i < n; i++) {
    const Mesh* shape = ch.shape->GetValue(i);
    if (!shape) continue;
    const Quat q = ch.orientation ? ch.orientation->GetValue(i) : Quat(AngAxis(Point3(0.0f, 0.0f, 1.0f), 0.0f));
    const Point3 p = ch.position ? ch.position->GetValue(i) : Point3(0.0f, 0.0f, 0.0f);
    const Point3 s = ch.scale ? ch.scale->GetValue(i) : Point3(1.0f, 1.0f, 1.0f);
    Matrix3 placement;
    placement.SetScale(s);
    Matrix3 rotation;
    rotation.SetRotate(q);
    // Scale comes first, then rotation; the translation is set last so that p is neither scaled
    // nor turned.
    placement *= rotation;
    placement.SetTrans(p);

    const int m = ch.mtlIndex ? ch.mtlIndex->GetValue(i) : -1;
    const bool carryTextureFaces = mesh->tvFace && textureFaces.usable(*shape);
    for (int j = 0; j < shape->numFaces; j++) {
      const Face& from = shape->faces[j];
      Face& to = mesh->faces[fb];
      // vb moves on only after the faces, so it is still the index of this shape's first vertex:
      // with 8 vertices already placed, index 3 becomes 11.
      for (int k = 0; k < 3; k++) to.v[k] = from.v[k] + static_cast<DWORD>(vb);
      to.smGroup = from.smGroup;
      // An index of -1 keeps the shape's own material; any other value replaces it and keeps the
      // low 16 flag bits.
      to.flags = m == -1 ? from.flags
                         : (from.flags & 0xFFFF) | (static_cast<DWORD>(static_cast<MtlID>(m)) << FACE_MATID_SHIFT);
      if (mesh->tvFace) {
        TVFace& tvTo = mesh->tvFace[fb];
        // Faces without usable texture faces point at texture vertex 0. It exists, because tvFace
        // is allocated only when some usable shape brought texture vertices.
        for (int k = 0; k < 3; k++) tvTo.t[k] = carryTextureFaces ? shape->tvFace[j].t[k] + static_cast<DWORD>(tb) : 0;
      }
      fb++;
    }

    if (velocities.empty()) {
      const Matrix3 toObject = placement * inv;
      for (int j = 0; j < shape->numVerts; j++) mesh->verts[vb++] = toObject.PointTransform(shape->verts[j]);
    } else {
      const Point3 v = ch.speed ? ch.speed->GetValue(i) : Point3(0.0f, 0.0f, 0.0f);
      const AngAxis spin = ch.spin ? ch.spin->GetValue(i) : AngAxis(Point3(0.0f, 0.0f, 1.0f), 0.0f);
      const Matrix3 turn = RotAngleAxisMatrix(spin.axis, spin.angle * ticks);
      const Point3 end = p + v * ticks;
      for (int j = 0; j < shape->numVerts; j++) {
        const Point3 w = placement.PointTransform(shape->verts[j]);
        // The spin turns the vertex about the particle's position and not the world origin; end
        // then adds the travel. The difference is a displacement, so it goes through
        // VectorTransform, without the translation of inv.
        const Point3 w1 = turn.PointTransform(w - p) + end;
        velocities[static_cast<size_t>(vb)] = toVector(inv.VectorTransform(w1 - w));
        mesh->verts[vb++] = inv.PointTransform(w);
      }
    }

    // This is the test of the counting pass. Texture vertices are copied even when the shape's
    // texture faces are not usable, so tb stays in step with the total.
    if (mesh->tVerts && hasTextureVerts(*shape)) {
      for (int j = 0; j < shape->numTVerts; j++) mesh->tVerts[tb + j] = shape->tVerts[j];
      tb += shape->numTVerts;
    }
  }
  return mesh;
}
