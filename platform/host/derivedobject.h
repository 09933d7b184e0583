// A modifier stack: an object reference at the bottom and modifiers above it. Modifier 0 is the
// top of the stack and is applied last.
#pragma once

#include "host/modifier.h"

#include <vector>

constexpr SClass_ID GEN_DERIVOB_CLASS_ID = 2;
inline const Class_ID derivObjClassID(0x486f0002, 0);

class TriObject;

class IDerivedObject : public Object {
public:
  // The stack over obj (which may be null until ReferenceObject).
  explicit IDerivedObject(Object *obj = nullptr);
  ~IDerivedObject() override;

  SClass_ID SuperClassID() override { return GEN_DERIVOB_CLASS_ID; }
  Class_ID ClassID() override { return derivObjClassID; }
  // Reference 0 is the object, reference 1 + k the k-th modifier added.
  int NumRefs() override { return 1 + static_cast<int>(mods_.size()); }
  RefTargetHandle GetReference(int i) override;
  void SetReference(int i, RefTargetHandle target) override;
  // Reference 0 holds the base object, the others modifiers.
  bool AcceptsReference(int i, RefTargetHandle target) override;

  // Evaluates the object and applies the enabled modifiers from the bottom up to a working
  // copy (the object converted to a triangle object where it can be), so the object itself
  // never changes. Without enabled modifiers the object's own evaluation is returned; without
  // an object the state is empty.
  ObjectState Eval(TimeValue t) override;
  // The object's validity narrowed by every enabled modifier's LocalValidity.
  Interval ObjectValidity(TimeValue t) override;
  BOOL IsRenderable() override;
  int IsInstanceDependent() override;
  // The base object of the object reference; null without one.
  Object *FindBaseObject() override;

  Object *GetObjRef() { return obj_; }
  void ReferenceObject(Object *obj);
  int NumModifiers() const { return static_cast<int>(mods_.size()); }
  // Modifier i counted from the top; null out of range.
  Modifier *GetModifier(int i);
  // Puts mod on top of the stack (it becomes modifier 0).
  void AddModifier(Modifier *mod);
  // The number of modifiers and which of them are switched off; the scene file restores the
  // modifiers themselves as references.
  IOResult Save(ISave *isave) override;
  IOResult Load(ILoad *iload) override;

private:
  void releaseWorking();

  Object *obj_ = nullptr;
  // In reference order: the first modifier added (the bottom of the stack) first.
  std::vector<Modifier *> mods_;
  // The working copy of the last Eval; owned here, not through a reference.
  Object *working_ = nullptr;
};
