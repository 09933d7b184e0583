/*
 * Turns a node's packed wire colour into the diffuse colour of a new host standard material.
 */
#include "geometry/defaultmtl.h"

#include "host/inode.h"
#include "host/stdmat.h"

#include <new>

Color wireColorOf(const INode& node) {
  // Dividing by 255 makes a component of 51 into 0.2.
  const DWORD wire = node.GetWireColor();
  return Color(static_cast<float>(GetRValue(wire)) / 255.0f, static_cast<float>(GetGValue(wire)) / 255.0f,
               static_cast<float>(GetBValue(wire)) / 255.0f);
}

Mtl* createDefaultMtl(INode* node) {
  try {
    StdMat2* mtl = new StdMat2;
    mtl->SetDiffuse(wireColorOf(*node));
    return mtl;
  } catch (const std::bad_alloc&) {
    return nullptr;
  }
}
