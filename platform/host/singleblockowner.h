/*
 * Exposes one parameter block, held in pblock_, as reference 0, block 0 and block ID 0. Other
 * indices read as null and writes to them are ignored.
 */
#pragma once

#include "host/paramblock.h"

// A plug-in class whose only reference (index 0) is its one parameter block.
template <class Base>
class SingleBlockOwner : public Base {
public:
  int NumRefs() override { return 1; }
  RefTargetHandle GetReference(int i) override { return i == 0 ? pblock_ : nullptr; }
  void SetReference(int i, RefTargetHandle target) override {
    // The cast is unchecked: target must be a parameter block or null.
    if (i == 0) pblock_ = static_cast<IParamBlock2 *>(target);
  }
  int NumParamBlocks() override { return 1; }
  IParamBlock2 *GetParamBlock(int i) override { return i == 0 ? pblock_ : nullptr; }
  IParamBlock2 *GetParamBlockByID(short id) override { return id == 0 ? pblock_ : nullptr; }

protected:
  IParamBlock2 *pblock_ = nullptr;
};
