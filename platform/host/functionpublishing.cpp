/*
 * Keeps a table from internal name to live descriptor, which constructors fill, destructors clear
 * and both lookups search.
 */
#include "host/functionpublishing.h"

#include <map>
#include <utility>

namespace {

// Built on first use, so descriptors that are static objects elsewhere can register whatever the
// initialization order.
std::map<std::string, FPInterfaceDesc*>& published() {
  static std::map<std::string, FPInterfaceDesc*> table;
  return table;
}

}  // namespace

FPInterfaceDesc::FPInterfaceDesc(Interface_ID id, const char* internalName, int description,
                                 ClassDesc2* cd, USHORT flags, std::vector<FPFunctionDef> functions)
    : id(id), internalName(internalName ? internalName : ""), description(description), cd(cd),
      flags(flags), functions(std::move(functions)) {
  // this-> selects the string member; the parameter of the same name may be null.
  published()[this->internalName] = this;
}

FPInterfaceDesc::~FPInterfaceDesc() {
  auto it = published().find(internalName);
  // A later descriptor may have taken over the name, and its entry must survive this one's end.
  if (it != published().end() && it->second == this) published().erase(it);
}

FPInterfaceDesc* findPublishedInterface(const std::string& internalName) {
  auto it = published().find(internalName);
  return it == published().end() ? nullptr : it->second;
}

Interface_ID FPInterface::GetID() {
  FPInterfaceDesc* desc = GetDesc();
  return desc ? desc->GetID() : Interface_ID();
}

FPInterface* GetCOREInterface(Interface_ID id) {
  // The downcast relies on FP_CORE being set only on FPStaticInterface objects.
  for (const auto& [name, desc] : published())
    if (desc->id == id && (desc->flags & FP_CORE)) return static_cast<FPStaticInterface*>(desc);
  return nullptr;
}
