// Base of the interfaces that host objects hand out by Interface_ID.
#pragma once

#include "host/classid.h"

class BaseInterface {
public:
  virtual ~BaseInterface() = default;
  // The id under which the interface is handed out.
  virtual Interface_ID GetID() { return Interface_ID(); }
};
