/*
 * Conversion and render-mesh requests are answered with the object itself and its own mesh, so
 * callers get no copy to delete.
 */
#include "host/triobject.h"

Object *TriObject::ConvertToType(TimeValue, Class_ID obtype) {
  return obtype == triObjectClassID ? this : nullptr;
}

Mesh *TriObject::GetRenderMesh(TimeValue, INode *, View &, BOOL &needDelete) {
  needDelete = FALSE;
  return &mesh;
}

TriObject *CreateNewTriObject() { return new TriObject; }
