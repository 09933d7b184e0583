// A plug-in class as the host sees it: identity, kind and a factory.
#pragma once

#include "host/classid.h"

#include <windows.h>

class ClassDesc2 {
public:
  virtual ~ClassDesc2() = default;

  // Nonzero when users may create the class (it is listed in the host's creation lists).
  virtual int IsPublic() = 0;
  // A new object of the class, owned by the caller through the reference system; null when
  // the class cannot be made. loading is set when a scene load will fill the object.
  virtual void *Create(BOOL loading = FALSE) = 0;
  virtual const char *ClassName() = 0;
  virtual SClass_ID SuperClassID() = 0;
  virtual Class_ID ClassID() = 0;
  // The creation-panel category; may be empty.
  virtual const char *Category() = 0;
  // The script name of the class; null by default.
  virtual const char *InternalName() { return nullptr; }
  // The module that defines the class; null by default.
  virtual HINSTANCE HInstance() { return nullptr; }
};
