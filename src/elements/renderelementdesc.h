// The class descriptors of the render and bake elements, one per row of the element table, each
// with its parameter block: made the first time any of them is asked for, and kept for the life of
// the module. The plug-in's class table hands them to the host through the Get<class>Desc
// accessors.
#pragma once

#include "elements/renderelementtable.h"
#include "host/classdesc.h"

class KeloElementDesc final : public ClassDesc2 {
public:
  explicit KeloElementDesc(const RenderElementRow& row) : row(row) {}

  int IsPublic() override { return 1; }
  // A new element of the class with its block, named after the class; null when memory runs out.
  void* Create(BOOL loading) override;
  const char* ClassName() override { return row.className; }
  SClass_ID SuperClassID() override {
    return isBakeElement(row) ? BAKE_ELEMENT_CLASS_ID : RENDER_ELEMENT_CLASS_ID;
  }
  Class_ID ClassID() override { return Class_ID(row.classIdA, row.classIdB); }
  const char* Category() override { return ""; }
  const char* InternalName() override { return row.className; }
  HINSTANCE HInstance() override;

private:
  const RenderElementRow& row;
};

ClassDesc2* renderElementDesc(ElementClass elementClass);

// GetKeloNormalsDesc and so on: the descriptor of each class, as the class table takes it.
#define KELO_ELEMENT_DESC_ACCESSOR(name) \
  inline ClassDesc2* Get##name##Desc() { return renderElementDesc(ElementClass::name); }
KELO_ELEMENT_CLASSES(KELO_ELEMENT_DESC_ACCESSOR)
#undef KELO_ELEMENT_DESC_ACCESSOR
