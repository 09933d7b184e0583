// The class descriptors of the render elements, one per row of the element table, each with its
// parameter block: made the first time any of them is asked for, and kept for the life of the
// module. The plug-in's class table hands them to the host.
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
  SClass_ID SuperClassID() override { return RENDER_ELEMENT_CLASS_ID; }
  Class_ID ClassID() override { return Class_ID(row.classIdA, row.classIdB); }
  const char* Category() override { return ""; }
  const char* InternalName() override { return row.className; }
  HINSTANCE HInstance() override;

private:
  const RenderElementRow& row;
};

ClassDesc2* renderElementDesc(RenderElementClass elementClass);

// The accessor of one class's descriptor, as the class table takes it.
template <RenderElementClass elementClass>
ClassDesc2* getRenderElementDesc() {
  return renderElementDesc(elementClass);
}
