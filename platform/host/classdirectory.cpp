/*
 * Files class descriptors by superclass, then by class id. AddClass makes a superclass's list when
 * its first class arrives, and lookups go through GetClassList and then FindClass. Each list is
 * held by pointer, so a SubClassList stays at its address while more superclasses are added.
 */
#include "host/classdirectory.h"

#include "host/classdesc.h"

#include <algorithm>

// Visibility and class id are copied at registration, so counting and searching do not call the
// descriptor.
ClassEntry::ClassEntry(ClassDesc2 *cd, HMODULE module)
    : cd_(cd), module_(module), isPublic_(cd->IsPublic()), classID_(cd->ClassID()) {}

int SubClassList::Count(int accType) const {
  return static_cast<int>(std::count_if(entries_.begin(), entries_.end(), [&](const ClassEntry &e) {
    // Each entry counts under exactly one bit, so ACC_ALL (1 | 2 = 3) matches every entry.
    return (accType & (e.IsPublic() ? ACC_PUBLIC : ACC_PRIVATE)) != 0;
  }));
}

int SubClassList::FindClass(Class_ID id) const {
  for (size_t i = 0; i < entries_.size(); ++i)
    if (entries_[i].ClassID() == id)
      return static_cast<int>(i);
  return -1;
}

bool ClassDirectory::AddClass(ClassDesc2 *cd, HMODULE module) {
  if (cd == nullptr)
    return false;
  SClass_ID superClassID = cd->SuperClassID();
  SubClassList *list = GetClassList(superClassID);
  if (list == nullptr) {
    lists_.push_back(std::make_unique<SubClassList>(superClassID));
    list = lists_.back().get();
  }
  if (list->FindClass(cd->ClassID()) >= 0)
    return false;
  list->entries_.emplace_back(cd, module);
  return true;
}

// Later entries move down, so indices from FindClass do not outlast this call. An emptied list
// remains, and GetClassList still returns it.
void ClassDirectory::RemoveModuleClasses(HMODULE module) {
  for (auto &list : lists_)
    std::erase_if(list->entries_, [&](const ClassEntry &e) { return e.Module() == module; });
}

SubClassList *ClassDirectory::GetClassList(SClass_ID superClassID) {
  for (auto &list : lists_)
    if (list->SuperClassID() == superClassID)
      return list.get();
  return nullptr;
}

ClassDesc2 *ClassDirectory::FindClass(SClass_ID superClassID, Class_ID id) {
  SubClassList *list = GetClassList(superClassID);
  if (list == nullptr)
    return nullptr;
  int i = list->FindClass(id);
  return i < 0 ? nullptr : (*list)[i].CD();
}
