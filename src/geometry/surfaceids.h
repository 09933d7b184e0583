// The surface identifiers that shade data answers for builtInInterfaceId, embedded right behind
// its holder part: the render ID of the node that was hit, a reserved 0, and whether camera rays
// see the surface. The defaults suit surfaces that stand for no node of their own.
#pragma once

#include "foundation/interfaceholder.h"

class SurfaceIds : public BuiltInInterface {
public:
  explicit SurfaceIds(InterfaceHolder* holder) : BuiltInInterface(holder) {}
  virtual int getRenderID() { return 0; }
  virtual int getReserved() { return 0; }
  virtual int getPrimaryVisible() { return 1; }
};
