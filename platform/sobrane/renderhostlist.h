// The render hosts of a distributed render, as the renderer hands them to the core.
#pragma once

#include "sobrane/table.h"

namespace KUtils {

// One host: its IPv4 address as four ints, first octet first, then five ints that the core fills.
struct RenderHost {
  int address[4];
  int coreData[5];
};

class RenderHostList : public Table<RenderHost, 100> {};

}  // namespace KUtils
