/*
 * Keeps one object and a list of modifiers as numbered references and evaluates them into a single
 * result. SetReference stores only into slots that already exist, so AddModifier and Load make the
 * slots before anything fills them. Eval lets the modifiers work on a triangle copy where the
 * object converts to one; the stack owns that copy until the next Eval or its own destruction.
 * Load leaves the modifier slots empty, and a post-load callback applies the saved switches once
 * the references are in place.
 */
#include "host/derivedobject.h"

#include "host/iload.h"
#include "host/triobject.h"

IDerivedObject::IDerivedObject(Object *obj) { ReferenceObject(obj); }

IDerivedObject::~IDerivedObject() { releaseWorking(); }

RefTargetHandle IDerivedObject::GetReference(int i) {
  if (i == 0) return obj_;
  if (i > 0 && i <= NumModifiers()) return mods_[static_cast<size_t>(i - 1)];
  return nullptr;
}

bool IDerivedObject::AcceptsReference(int i, RefTargetHandle target) {
  return i == 0 ? dynamic_cast<Object *>(target) != nullptr : dynamic_cast<Modifier *>(target) != nullptr;
}

void IDerivedObject::SetReference(int i, RefTargetHandle target) {
  if (i == 0) obj_ = static_cast<Object *>(target);
  else if (i > 0 && i <= NumModifiers()) mods_[static_cast<size_t>(i - 1)] = static_cast<Modifier *>(target);
}

void IDerivedObject::ReferenceObject(Object *obj) { ReplaceReference(0, obj); }

Modifier *IDerivedObject::GetModifier(int i) {
  if (i < 0 || i >= NumModifiers()) return nullptr;
  // mods_ runs from the bottom up while i counts from the top: with three modifiers,
  // GetModifier(0) reads index 2, which is reference 3.
  return mods_[mods_.size() - 1 - static_cast<size_t>(i)];
}

void IDerivedObject::AddModifier(Modifier *mod) {
  // The empty slot comes first: it raises NumRefs, so the last index is one that SetReference
  // stores to instead of ignoring.
  mods_.push_back(nullptr);
  ReplaceReference(NumRefs() - 1, mod);
}

void IDerivedObject::releaseWorking() {
  if (working_ != nullptr) working_->DeleteThis();
  working_ = nullptr;
}

ObjectState IDerivedObject::Eval(TimeValue t) {
  // The state returned by the previous Eval may point to the working copy, so it must not be used
  // after this call.
  releaseWorking();
  if (obj_ == nullptr) return ObjectState();
  ObjectState os = obj_->Eval(t);
  bool anyEnabled = false;
  for (Modifier *mod : mods_) anyEnabled = anyEnabled || (mod != nullptr && mod->IsEnabled());
  if (!anyEnabled || os.obj == nullptr) return os;

  if (os.obj->CanConvertToType(triObjectClassID)) {
    Object *converted = os.obj->ConvertToType(t, triObjectClassID);
    TriObject *copy = CreateNewTriObject();
    copy->mesh = static_cast<TriObject *>(converted)->mesh;
    // The conversion may answer the object itself, which must survive; any other result is a
    // temporary whose mesh has been copied by now.
    if (converted != os.obj) converted->DeleteThis();
    // Renderers ask the evaluated object how long it stays valid: the copy answers for the stack.
    copy->SetValidity(ObjectValidity(t));
    working_ = copy;
    os.obj = copy;
  }
  ModContext mc;
  for (Modifier *mod : mods_)
    if (mod != nullptr && mod->IsEnabled()) mod->ModifyObject(t, mc, &os, nullptr);
  return os;
}

Interval IDerivedObject::ObjectValidity(TimeValue t) {
  Interval valid = obj_ != nullptr ? obj_->ObjectValidity(t) : FOREVER;
  for (Modifier *mod : mods_)
    if (mod != nullptr && mod->IsEnabled()) valid &= mod->LocalValidity(t);
  return valid;
}

BOOL IDerivedObject::IsRenderable() { return obj_ != nullptr && obj_->IsRenderable(); }

int IDerivedObject::IsInstanceDependent() { return obj_ != nullptr && obj_->IsInstanceDependent(); }

Object *IDerivedObject::FindBaseObject() { return obj_ != nullptr ? obj_->FindBaseObject() : nullptr; }

namespace {

// Switches off the modifiers that were off when saved, once the load has set the references.
class ModifierSwitches : public PostLoadCallback {
public:
  ModifierSwitches(IDerivedObject &stack, std::vector<bool> off) : stack_(stack), off_(std::move(off)) {}
  void proc(ILoad *) override {
    // Switch i belongs to reference i + 1, because reference 0 is the object; a slot that stayed
    // null is passed over.
    for (size_t i = 0; i < off_.size(); ++i)
      if (auto *mod = static_cast<Modifier *>(stack_.GetReference(static_cast<int>(i) + 1)); mod != nullptr && off_[i])
        mod->DisableMod();
    delete this;
  }

private:
  IDerivedObject &stack_;
  std::vector<bool> off_;
};

} // namespace

IOResult IDerivedObject::Save(ISave *isave) {
  IOResult result = writeU32(isave, static_cast<uint32_t>(mods_.size()));
  for (Modifier *mod : mods_)
    if (result == IO_OK)
      result = writeU8(isave, mod != nullptr && !mod->IsEnabled() ? 1 : 0);
  return result;
}

IOResult IDerivedObject::Load(ILoad *iload) {
  // Stacks deeper than this are damage, not data.
  constexpr uint32_t maxModifiers = 10000;
  uint32_t count = 0;
  if (readU32(iload, count) != IO_OK || count > maxModifiers)
    return IO_ERROR;
  // Files of before the switches were kept hold the count alone: their modifiers stay on.
  std::vector<bool> off;
  if (iload->bytesLeftInChunk() > 0) {
    for (uint32_t i = 0; i < count; ++i) {
      uint8_t switchedOff = 0;
      if (readU8(iload, switchedOff) != IO_OK)
        return IO_ERROR;
      off.push_back(switchedOff != 0);
    }
    iload->RegisterPostLoadCallback(new ModifierSwitches(*this, std::move(off)));
  }
  // Each reference is dropped while its slot still exists, from the last backwards, so the
  // remaining indices stay valid.
  while (!mods_.empty()) {
    ReplaceReference(NumRefs() - 1, nullptr);
    mods_.pop_back();
  }
  mods_.resize(count, nullptr);
  return IO_OK;
}
