/*
 * Supplies the base behaviour of render objects: it stores the evaluated object with its node,
 * leaves the sequence and frame notifications empty, and decides how many geometry samples motion
 * blur needs.
 */
#include "geometry/krenderobject.h"

#include "foundation/debugoutput.h"
#include "geometry/corerecords.h"
#include "host/inode.h"
#include "sobrane/keloframedata.h"
#include "sobrane/progresscallback.h"


KRenderObject::~KRenderObject() = default;

int KRenderObject::init(const ObjectState& os, INode* objectNode, KUtils::KeloCore*) {
  object = os.obj;
  node = objectNode;
  copyMesh = 0;
  return 1;
}

void KRenderObject::renderBegin(int, KUtils::KeloCore*) {}

void KRenderObject::renderEnd(KUtils::KeloCore*) {}

void KRenderObject::frameBegin(int, KUtils::KeloCore*) {}

void KRenderObject::frameEnd(KUtils::KeloCore*) {}

int KRenderObject::checkDependency() { return 0; }

int KRenderObject::getNumGeometrySamples(KUtils::KeloCore* core, int checkValidity) {
  KUtils::KeloSequenceData* sequence = coreSequence(core);
  // Leaves before the node is evaluated, so without motion blur object stays as it was.
  if (!sequence || !sequence->params.moblur_on) return 1;
  if (checkValidity) {
    const KUtils::KeloFrameData* frame = coreFrame(core);
    const TimeValue start = frame ? static_cast<TimeValue>(frame->shutterStart) : 0;
    const TimeValue end = frame ? static_cast<TimeValue>(frame->shutterEnd) : 0;
    try {
      object = node->EvalWorldState(start).obj;
    } catch (...) {
      // A null object skips the validity test below, so the configured sample count is used.
      object = nullptr;
      if (KUtils::ProgressCallback* log = sequence->progress) {
        char text[600];
        boundedPrintf(text, sizeof text, "Calling EvalWorldState() for node \"%s\"", node->GetName());
        log->reportException(1, text);
      }
    }
    // The validity is taken at the shutter start, so if it also contains the end, one sample
    // covers the whole interval.
    if (object && object->ObjectValidity(start).InInterval(end)) return 1;
  }
  return nodeGeometrySamples(node, sequence->params.moblur_geomSamples);
}

int nodeGeometrySamples(INode* node, int sequenceSamples) {
  BOOL useDefault = TRUE;
  node->GetUserPropBool("Kelo_MoBlur_DefaultGeomSamples", useDefault);
  if (useDefault) return sequenceSamples;
  // Preset with the fallback: with a sequence count of 2, a node setting of 5 gives 5 and a
  // missing one leaves 2.
  int samples = sequenceSamples;
  node->GetUserPropInt("Kelo_MoBlur_GeomSamples", samples);
  return samples;
}
