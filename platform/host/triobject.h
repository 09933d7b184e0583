// The host's editable triangle object: a geometric object that holds one mesh.
#pragma once

#include "host/mesh.h"
#include "host/object.h"

inline const Class_ID triObjectClassID(0x486f0001, 0);

class TriObject : public GeomObject {
public:
  Class_ID ClassID() override { return triObjectClassID; }
  void GetClassName(std::string &name) override { name = "Mesh"; }
  Interval ObjectValidity(TimeValue) override { return validity_; }
  int CanConvertToType(Class_ID obtype) override { return obtype == triObjectClassID; }
  // This object for triObjectClassID, else null.
  Object *ConvertToType(TimeValue t, Class_ID obtype) override;
  // The object's own mesh; needDelete is FALSE.
  Mesh *GetRenderMesh(TimeValue t, INode *inode, View &view, BOOL &needDelete) override;

  Mesh &GetMesh() { return mesh; }
  // Sets what ObjectValidity answers (FOREVER at creation), as an animated mesh would.
  void SetValidity(const Interval &valid) { validity_ = valid; }
  // The mesh.
  IOResult Save(ISave *isave) override { return mesh.Save(isave); }
  IOResult Load(ILoad *iload) override { return mesh.Load(iload); }

  Mesh mesh;

private:
  Interval validity_ = FOREVER;
};

// A new triangle object with an empty mesh.
TriObject *CreateNewTriObject();
