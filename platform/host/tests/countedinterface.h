// An interface that counts its deletions, for tests of who frees what shading added to an output.
#pragma once

#include "host/baseinterface.h"

class CountedInterface : public BaseInterface {
public:
  explicit CountedInterface(int &deleted) : deleted(deleted) {}
  ~CountedInterface() override { deleted++; }

private:
  int &deleted;
};
