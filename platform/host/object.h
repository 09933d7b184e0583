// Scene objects: the evaluated state of a node's object, the base of all objects and of the
// geometric objects that hand meshes to renderers.
#pragma once

#include "host/matrix3.h"
#include "host/reference.h"

#include <windows.h>

class Box3;
class CreateMouseCallBack;
class INode;
class IPoint2;
class Mesh;
class Object;
class ViewExp;

// The result of evaluating an object at a time.
class ObjectState {
public:
  ObjectState() = default;
  explicit ObjectState(Object *obj) : obj(obj) {}

  // The evaluated object; null when there is none.
  Object *obj = nullptr;
  // The object-offset transform that viewports apply on top of the node's (a camera's tilt),
  // owned by the object, and the time range it holds for; null for none.
  const Matrix3 *tm = nullptr;
  Interval tmvalid;
};

// The view a renderer hands to GetRenderMesh, for objects whose mesh depends on the view.
class View {
public:
  virtual ~View() = default;
  // Screen position of a point in view space.
  virtual Point2 ViewToScreen(Point3 p) = 0;
  // Non-zero asks a long GetRenderMesh to stop; the default never does.
  virtual BOOL CheckForRenderAbort() { return FALSE; }
  virtual INT_PTR Execute(int, ULONG_PTR = 0, ULONG_PTR = 0, ULONG_PTR = 0) { return 0; }
  virtual void *GetInterface(ULONG) { return nullptr; }

  float screenW = 640.0f;
  float screenH = 480.0f;
  Matrix3 worldToView{TRUE};
  Matrix3 affineTM{TRUE};
  // 0 perspective, 1 parallel.
  int projType = 0;
  float fov = 0.7853982f;
  float pixelSize = 1.0f;
  DWORD flags = 0;
};

class Object : public ReferenceTarget {
public:
  // A base object evaluates to itself; modifier stacks evaluate to their result.
  virtual ObjectState Eval(TimeValue t);
  // The time range around t over which Eval gives the same result; FOREVER by default.
  virtual Interval ObjectValidity(TimeValue t);
  // Whether renderers should draw the object; false for objects that are not geometry.
  virtual BOOL IsRenderable() { return FALSE; }
  // Non-zero when each node that uses the object needs its own render data.
  virtual int IsInstanceDependent() { return 0; }
  // Non-zero when ConvertToType can make an object of class obtype.
  virtual int CanConvertToType(Class_ID obtype);
  // This object when it is of class obtype, else a new object that the caller frees with
  // DeleteThis; null when the conversion is not possible.
  virtual Object *ConvertToType(TimeValue t, Class_ID obtype);
  // The object at the bottom of a modifier stack: this for a base object.
  virtual Object *FindBaseObject() { return this; }
  // The callback that builds the object from clicks in a viewport; none by default.
  virtual CreateMouseCallBack *GetCreateMouseCallBack() { return nullptr; }
  // The name a new node of the object takes when none is given; empty by default.
  virtual void InitNodeName(std::string &name) { name.clear(); }
  // The object's extent in its own space, and in world space through inode; box is left as it
  // is by default.
  virtual void GetLocalBoundBox(TimeValue, INode *, ViewExp *, Box3 &) {}
  virtual void GetWorldBoundBox(TimeValue, INode *, ViewExp *, Box3 &) {}
  // Draws the object of inode in the viewport; 0 when done. Nothing is drawn by default.
  virtual int Display(TimeValue, INode *, ViewExp *, int) { return 0; }
  // Nonzero when the object of inode is hit by the region of type and crossing at p in the
  // viewport; flags may ask to stop at the first hit. Never hit by default.
  virtual int HitTest(TimeValue, INode *, int, int, int, IPoint2 *, ViewExp *) { return 0; }
};

class GeomObject : public Object {
public:
  SClass_ID SuperClassID() override { return GEOMOBJECT_CLASS_ID; }
  BOOL IsRenderable() override { return TRUE; }
  // The mesh to render at t. needDelete tells the caller to delete the mesh when done; it is
  // FALSE when the mesh belongs to the object. The default converts to a triangle object and
  // hands out a copy of its mesh; null when the object cannot convert.
  virtual Mesh *GetRenderMesh(TimeValue t, INode *inode, View &view, BOOL &needDelete);
};
