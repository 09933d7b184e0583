#include "foundation/localnameaccessor.h"

#include "foundation/initpblockdesc.h"

#include "host/paramblock.h"
#include "host/paramtable.h"

#include <gtest/gtest.h>

namespace {

class Owner : public ReferenceTarget {
public:
  explicit Owner(ParamBlockDesc2 *desc) {
    if (desc) ReplaceReference(0, CreateParameterBlock2(desc, this));
  }
  // References are dropped here because SetReference still resolves to this class; in a base
  // destructor the virtual call would no longer reach it.
  ~Owner() override { DeleteAllRefs(); }
  int NumRefs() override { return 1; }
  RefTargetHandle GetReference(int) override { return block; }
  void SetReference(int, RefTargetHandle target) override { block = static_cast<IParamBlock2 *>(target); }
  int NumParamBlocks() override { return 1; }
  IParamBlock2 *GetParamBlock(int i) override { return i == 0 ? block : nullptr; }
  IParamBlock2 *block = nullptr;
};

class OwnAccessor : public PBAccessor {
public:
  std::string GetLocalName(ReferenceMaker *, ParamID, int) override { return "Own name"; }
};

TEST(InitPBlockDesc, GivesTheSharedAccessorOnlyToDefinitionsWithoutOne) {
  OwnAccessor own;
  ParamDef named = paramDef(1, "texmap_diffuse_on", TYPE_BOOL);
  named.accessor = &own;
  named.flags = P_COMPUTED_NAME;
  ParamDef unnamed = paramDef(2, "texmap_diffuse", TYPE_TEXMAP);
  // This definition has an accessor but lacks P_COMPUTED_NAME. initPBlockDesc leaves both as they
  // are, so the block later answers the script name instead of asking the accessor.
  unnamed.accessor = &own;
  ParamBlockDesc2 desc(0, "test", 0, nullptr, 0, 0, 0, 0,
                       {paramDef(0, "light_multiplier", TYPE_FLOAT), named, unnamed});
  initPBlockDesc(&desc);
  // A null descriptor is accepted and changes nothing.
  initPBlockDesc(nullptr);
  EXPECT_EQ(desc.paramDefAt(0).accessor, &LocalNameAccessor::shared());
  EXPECT_EQ(desc.paramDefAt(0).flags & P_COMPUTED_NAME, P_COMPUTED_NAME);
  EXPECT_EQ(desc.paramDefAt(1).accessor, &own);
  EXPECT_EQ(desc.paramDefAt(2).accessor, &own);
  EXPECT_EQ(desc.paramDefAt(2).flags & P_COMPUTED_NAME, 0);

  // The host asks the accessor only for computed names.
  Owner owner(&desc);
  EXPECT_EQ(owner.block->GetLocalName(0), "light_multiplier");
  EXPECT_EQ(owner.block->GetLocalName(1), "Own name");
  EXPECT_EQ(owner.block->GetLocalName(2), "texmap_diffuse");
  EXPECT_EQ(owner.block->GetLocalName(7), "");
}

TEST(LocalNameAccessor, AnswersTheScriptNameFromTheOwnersFirstBlock) {
  ParamBlockDesc2 desc(0, "test", 0, nullptr, 0, 0, 0, 0, {paramDef(5, "max_depth", TYPE_INT)});
  initPBlockDesc(&desc);
  Owner owner(&desc);
  Owner withoutBlock(nullptr);
  LocalNameAccessor &accessor = LocalNameAccessor::shared();
  EXPECT_EQ(accessor.GetLocalName(&owner, 5, -1), "max_depth");
  EXPECT_EQ(accessor.GetLocalName(&owner, 6, -1), "??");
  EXPECT_EQ(accessor.GetLocalName(&withoutBlock, 5, -1), "??");
  EXPECT_EQ(accessor.GetLocalName(nullptr, 5, -1), "??");
}

}  // namespace
