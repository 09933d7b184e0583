/*
 * Turns a placed mesh into subdivision patches for the collector and takes them back. compile
 * builds the net and edge segment counts first, then allocates one patch array, fixed or moving,
 * whose elements it initialises and adds by address. patch() picks whichever array exists, moving
 * first, so release must run before a set changes from moving to fixed. hitFace later reads the
 * net and the end positions that compile left behind, so it needs a set that has not been
 * released.
 */
#include "geometry/subdivpatchset.h"

#include "geometry/meshedgelist.h"
#include "geometry/staticmeshinfo.h"
#include "geometry/statictransformedmesh.h"
#include "host/mesh.h"
#include "sobrane/geometrygenerator.h"
#include "sobrane/raycastrecord.h"

using KUtils::GeometryCollector;
using KUtils::Vector;

// Lets inner fill out, then negates z and leaves x and y alone: a height of 0.3 becomes -0.3.
Vector* SubdivPatchSet::TurnedEvaluator::evalDisplacement(Vector* out, int threadIndex, int face, const Vector& bary,
                                                          const Vector& p) {
  inner->evalDisplacement(out, threadIndex, face, bary, p);
  out->z = -out->z;
  return out;
}

SubdivPatchBase& SubdivPatchSet::patch(int i) {
  if (movingPatches) return movingPatches[i];
  return fixedPatches[i];
}

int SubdivPatchSet::compile(GeometryCollector* collector, int threadIndex, const Source& source,
                            const EdgeLevelSettings& edges, int& firstId) {
  const StaticTransformedMesh& start = *source.start;
  const Mesh* host = start.meshInfo ? start.meshInfo->mesh : nullptr;
  // Leaves before any id is reserved, so a firstId of -1 stays -1 for a later compile.
  if (!host || !host->faces || !host->verts || host->numFaces <= 0) return 0;
  mesh.init(*host, start.placement);
  mesh.applyPairing();

  // The segment counts of the render mesh's edges, carried over to the net's edges through the
  // first face of each.
  const MeshEdgeList edgeList(*start.meshInfo);
  const std::vector<int> levels = edgeList.levels(start, edges);
  std::vector<int> segments(static_cast<size_t>(mesh.edgeCount()));
  for (int e = 0; e < mesh.edgeCount(); e++) {
    const SubdivEdge& edge = mesh.edges[static_cast<size_t>(e)];
    // cornerEdge has three entries per face, so slot 2 of face 4 is entry 14.
    const int listEdge = edgeList.cornerEdge[static_cast<size_t>(3 * edge.firstFace + edge.firstSlot)];
    segments[static_cast<size_t>(e)] = levels[static_cast<size_t>(listEdge)];
  }

  const Vector* second = nullptr;
  if (source.end) {
    const Mesh* endHost = source.end->meshInfo ? source.end->meshInfo->mesh : nullptr;
    const int ends = endHost && endHost->verts ? endHost->numVerts : 0;
    endPositions.resize(static_cast<size_t>(mesh.vertexCount()));
    // An end mesh with fewer vertices leaves the rest where they start: with 10 in the net and 8
    // at the end, vertices 8 and 9 do not move.
    for (int i = 0; i < mesh.vertexCount(); i++)
      endPositions[static_cast<size_t>(i)] = i < ends ? source.end->getVertex(i) : start.getVertex(i);
    second = endPositions.data();
  }

  SubdivDisplacementEvaluator* evaluator = source.evaluator;
  if (evaluator && start.mirrored) {
    // turned is a member, so the pointer given to the patches stays valid after compile returns. A
    // null evaluator is not wrapped and stays null.
    turned.inner = evaluator;
    evaluator = &turned;
  }

  const std::vector<SubdivPatchRef> refs = mesh.listPatches();
  const int patches = static_cast<int>(refs.size());
  // Every id that a patch can take, as patch ids run up to faceCount + edgeCount.
  if (firstId == -1) firstId = collector->reserveIds(mesh.faceCount() + mesh.edgeCount());
  int64_t memory = mesh.getMemUsage();
  if (source.end) {
    movingPatches.reset(new MovingSubdivPatch[static_cast<size_t>(patches)]);
    memory += static_cast<int64_t>(patches) * static_cast<int64_t>(sizeof(MovingSubdivPatch));
  } else {
    fixedPatches.reset(new SubdivPatch[static_cast<size_t>(patches)]);
    memory += static_cast<int64_t>(patches) * static_cast<int64_t>(sizeof(SubdivPatch));
  }
  // count follows the patches handed over, so that a set-up that throws leaves a set that the
  // release empties.
  count = 0;
  for (int i = 0; i < patches; i++) {
    const SubdivPatchRef& ref = refs[static_cast<size_t>(i)];
    int patchSegments[4];
    mesh.patchSegments(ref, segments.data(), patchSegments);
    // Quads are numbered behind the faces so that the two kinds cannot collide: with 12 faces,
    // triangle face 5 takes firstId + 5 and the quad on edge 5 takes firstId + 17.
    const int id = firstId + (ref.isQuad ? mesh.faceCount() + ref.index : ref.index);
    SubdivPatchBase& p = patch(i);
    memory += p.init(ref.isQuad, patchSegments, mesh, ref.index, evaluator, threadIndex, source.owner, id,
                     second, source.t0, source.t1);
    collector->add(threadIndex, &p, source.owner, id);
    count++;
  }
  bytes = static_cast<int>(memory);
  return bytes;
}

// The collector hears of the patches while they still exist, and the patches go before the net
// they were initialised from. A second call finds count and bytes at 0 and returns 0.
int SubdivPatchSet::release(GeometryCollector* collector, int threadIndex) {
  for (int i = 0; i < count; i++) collector->releasePrimitive(threadIndex, &patch(i));
  fixedPatches.reset();
  movingPatches.reset();
  mesh = SubdivMesh();
  endPositions = {};
  count = 0;
  const int freed = bytes;
  bytes = 0;
  return freed;
}

int SubdivPatchSet::hitFace(const KUtils::RaycastRecord& rc, float fraction, float bary[3], Vector corners[3]) const {
  // The cast holds only for a hit whose primitive belongs to one of these patches.
  const auto* patch = static_cast<const SubdivPatchBase*>(rc.hit.primitive->owner);
  const int face = patch->getBaseBary(&rc, bary);
  const int* v = mesh.faces[static_cast<size_t>(face)].vertices;
  Vector p[3];
  for (int k = 0; k < 3; k++) {
    const size_t i = static_cast<size_t>(v[k]);
    p[k] = mesh.positions[0][i];
    // Linear blend: a fraction of 0.25 takes three quarters of the start position and one quarter
    // of the end.
    if (!endPositions.empty()) p[k] = p[k] * (1.0f - fraction) + endPositions[i] * fraction;
  }
  corners[0] = p[0];
  corners[1] = p[1] - p[0];
  corners[2] = p[2] - p[0];
  return face;
}
