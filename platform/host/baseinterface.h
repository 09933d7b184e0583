// Base of the interfaces that host objects hand out by Interface_ID.
#pragma once

#include "host/classid.h"

class BaseInterface {
public:
  virtual ~BaseInterface() = default;
  // The id under which the interface is handed out.
  virtual Interface_ID GetID() { return Interface_ID(); }
  // Another interface of the same object: by default this one for its own id, else null. An
  // interface that is a part of an object answers as the object does.
  virtual BaseInterface* GetInterface(Interface_ID id) { return id == GetID() ? this : nullptr; }
};
