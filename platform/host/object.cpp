/*
 * Supplies the defaults of scene objects: they evaluate to themselves, hold forever and convert to
 * nothing.
 */
#include "host/object.h"

#include "host/mesh.h"
#include "host/triobject.h"

ObjectState Object::Eval(TimeValue) { return ObjectState(this); }

Interval Object::ObjectValidity(TimeValue) { return FOREVER; }

int Object::CanConvertToType(Class_ID) { return 0; }

Object *Object::ConvertToType(TimeValue, Class_ID) { return nullptr; }

Mesh *GeomObject::GetRenderMesh(TimeValue t, INode *, View &, BOOL &needDelete) {
  needDelete = FALSE;
  if (!CanConvertToType(triObjectClassID)) return nullptr;
  Object *converted = ConvertToType(t, triObjectClassID);
  if (converted == nullptr) return nullptr;
  // The mesh is copied because a converted object other than this one is freed before the return.
  Mesh *mesh = new Mesh(static_cast<TriObject *>(converted)->GetMesh());
  if (converted != this) converted->DeleteThis();
  needDelete = TRUE;
  return mesh;
}
