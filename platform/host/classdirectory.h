// The host's directory of plug-in classes, one list per superclass in registration order.
#pragma once

#include "host/classid.h"

#include <windows.h>

#include <memory>
#include <vector>

class ClassDesc2;

// Access types of SubClassList::Count.
constexpr int ACC_PUBLIC = 1;
constexpr int ACC_PRIVATE = 2;
constexpr int ACC_ALL = ACC_PUBLIC | ACC_PRIVATE;

class ClassEntry {
public:
  ClassEntry(ClassDesc2 *cd, HMODULE module);

  ClassDesc2 *CD() const { return cd_; }
  // The module that registered the class; null for classes of the host program itself.
  HMODULE Module() const { return module_; }
  int IsPublic() const { return isPublic_; }
  Class_ID ClassID() const { return classID_; }

private:
  ClassDesc2 *cd_;
  HMODULE module_;
  int isPublic_;
  Class_ID classID_;
};

// The classes of one superclass, in registration order.
class SubClassList {
public:
  explicit SubClassList(SClass_ID superClassID) : superClassID_(superClassID) {}

  SClass_ID SuperClassID() const { return superClassID_; }
  // Entries of that access type (ACC_PUBLIC, ACC_PRIVATE or ACC_ALL).
  int Count(int accType) const;
  // Entry i of all entries, public or not, in registration order; i is not checked.
  ClassEntry &operator[](int i) { return entries_[static_cast<size_t>(i)]; }
  // Index of the class in the list, or -1.
  int FindClass(Class_ID id) const;

private:
  friend class ClassDirectory;
  SClass_ID superClassID_;
  std::vector<ClassEntry> entries_;
};

class ClassDirectory {
public:
  // Registers a descriptor from module (null for the host program). Descriptors whose
  // superclass and class id are already registered are refused: false.
  bool AddClass(ClassDesc2 *cd, HMODULE module);
  // Unregisters every class of module.
  void RemoveModuleClasses(HMODULE module);
  // The list of that superclass, or null when no class of it was registered.
  SubClassList *GetClassList(SClass_ID superClassID);
  // The descriptor of a class, or null.
  ClassDesc2 *FindClass(SClass_ID superClassID, Class_ID id);

private:
  std::vector<std::unique_ptr<SubClassList>> lists_;
};
