#include "proxy/sceneexportqueries.h"

#include "host/coreinterface.h"
#include "host/inode.h"
#include "host/object.h"

Interval nodeMeshValidity(INode* node, TimeValue t) {
  Object* object = node->EvalWorldState(t, TRUE).obj;
  return object ? object->ObjectValidity(t) : FOREVER;
}

Interval nodeTMValidity(INode* node, TimeValue t) {
  Interval valid = FOREVER;
  node->GetObjTMAfterWSM(t, &valid);
  return valid;
}

bool nodeIsInstanceOf(INode* a, INode* b, TimeValue t) {
  // A node's evaluation holds only until its next one: take a's object before b is evaluated.
  Object* first = a->EvalWorldState(t, TRUE).obj;
  return first == b->EvalWorldState(t, TRUE).obj;
}

float convertFromMillimetres(float x) { return float(x * 0.001f / GetMasterScale(UNITS_METERS)); }

float photoLightScale() {
  const double s = GetMasterScale(UNITS_METERS);
  return float(1.0 / (s * s));
}
