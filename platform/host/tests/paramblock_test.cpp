/*
 * Checks a parameter block built from one descriptor table: defaults, lookup, typed get and set,
 * references, reset, save and load, keys, assignment and cloning. The fixture makes an Owner,
 * installs a fresh block as its reference 0 and counts the change messages that come back, so a
 * test can check both the stored value and the notification. The table and its accessor are
 * globals shared by the fixture's blocks, so the accessor's size is put back before each test. A
 * separate test lets a class descriptor build the blocks.
 */
#include "host/paramblock.h"

#include "host/iload.h"
#include "host/inode.h"
#include "host/remapdir.h"
#include "host/classdesc.h"
#include "host/paramtable.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

// Counts destructions, so tests can see the block's references free their targets.
class Thing : public ReferenceTarget {
public:
  explicit Thing(int *deaths = nullptr) : deaths_(deaths) {}
  ~Thing() override {
    if (deaths_ != nullptr)
      ++*deaths_;
  }

private:
  // Borrowed: the counter has to outlive the Thing, because the destructor writes through it. Null
  // means uncounted.
  int *deaths_;
};

// Owns its block as reference 0 and keeps a filter-kernel-like reference 1 of its own.
class Owner : public ReferenceTarget {
public:
  int NumRefs() override { return 2; }
  RefTargetHandle GetReference(int i) override { return refs[i]; }
  void SetReference(int i, RefTargetHandle target) override { refs[i] = target; }
  // Counts change messages from the block in slot 0. A change in the kernel in slot 1, or another
  // kind of message, leaves the count alone.
  RefResult NotifyRefChanged(const Interval &, RefTargetHandle target, PartID &,
                             RefMessage message) override {
    if (target == refs[0] && message == REFMSG_CHANGE)
      ++changes;
    return REF_SUCCEED;
  }
  IParamBlock2 *block() { return static_cast<IParamBlock2 *>(refs[0]); }

  RefTargetHandle refs[2] = {nullptr, nullptr};
  int changes = 0;
};

// Keeps a transient parameter's value outside the block.
class SizeAccessor : public PBAccessor {
public:
  // Narrows the caller's interval by intersection: FOREVER becomes 0 to 160, and an interval that
  // is already narrower stays so.
  void Get(PB2Value &value, ReferenceMaker *, ParamID, int, TimeValue, Interval &valid) override {
    value.f = size;
    valid &= Interval(0, 160);
  }
  void Set(PB2Value &value, ReferenceMaker *, ParamID, int, TimeValue) override { size = value.f; }
  float size = 4.0f;
};

SizeAccessor sizeAccessor;
const int checkIds[] = {386};
const int spinnerIds[] = {569, 571};

// IDs differ from positions: ID 15 is at index 0 and 185 at index 6, so a lookup that mixed up the
// two would show. The 0 after the flags is the owner's reference number for the block. No class
// descriptor is given, so the tests create the block themselves.
ParamBlockDesc2 settingsDesc(4, "GI", 0, nullptr, P_AUTO_CONSTRUCT | P_AUTO_UI, 0, 161, 0,
                             {
                                 {.ID = 15,
                                  .int_name = "gi_on",
                                  .type = TYPE_BOOL,
                                  .ctrl_type = TYPE_SINGLECHEKBOX,
                                  .ctrl_count = 1,
                                  .ctrl_IDs = checkIds},
                                 {.ID = 57,
                                  .int_name = "gi_primary_multiplier",
                                  .type = TYPE_FLOAT,
                                  .flags = P_ANIMATABLE,
                                  .def = {.f = 1.0f},
                                  .has_range = true,
                                  .range_low = {.f = -1e6f},
                                  .range_high = {.f = 1e6f},
                                  .ctrl_type = TYPE_SPINNER,
                                  .ctrl_count = 2,
                                  .ctrl_IDs = spinnerIds},
                                 {.ID = 3,
                                  .int_name = "environment_color",
                                  .type = TYPE_RGBA,
                                  .def = {.p = Point3(0.5f, 0.6f, 0.7f)}},
                                 {.ID = 4,
                                  .int_name = "system_keloLog_file",
                                  .type = TYPE_FILENAME,
                                  .def = {.s = "c:/kelolog.txt"}},
                                 {.ID = 5, .int_name = "environment_gi_map", .type = TYPE_TEXMAP},
                                 {.ID = 6, .int_name = "excludeList", .type = TYPE_INODE_TAB},
                                 {.ID = 185,
                                  .int_name = "filter_kernel",
                                  .type = TYPE_REFTARG,
                                  .flags = P_OWNERS_REF,
                                  .refno = 1},
                                 {.ID = 7,
                                  .int_name = "filter_size",
                                  .type = TYPE_FLOAT,
                                  .flags = P_TRANSIENT,
                                  .def = {.f = 1.5f},
                                  .accessor = &sizeAccessor},
                             });

class ParamBlock : public ::testing::Test {
protected:
  // The block pointer can be read once ReplaceReference has filled slot 0. The counter is cleared
  // last, so that messages from the installation stay out of a test's count.
  void SetUp() override {
    sizeAccessor.size = 4.0f;
    owner->ReplaceReference(0, CreateParameterBlock2(&settingsDesc, owner));
    block = owner->block();
    owner->changes = 0;
  }
  // The block goes with its owner. This runs after the test body, when the body's locals are
  // already gone.
  void TearDown() override { owner->DeleteThis(); }

  Owner *owner = new Owner;
  IParamBlock2 *block = nullptr;
};

TEST_F(ParamBlock, StartsAtTheTableDefaults) {
  EXPECT_EQ(block->ID(), 4);
  EXPECT_EQ(block->GetOwner(), owner);
  EXPECT_EQ(block->NumParams(), 8);
  EXPECT_FALSE(block->GetInt(15));
  EXPECT_EQ(block->GetFloat(57), 1.0f);
  EXPECT_EQ(block->GetColor(3), Color(0.5f, 0.6f, 0.7f));
  EXPECT_STREQ(block->GetStr(4), "c:/kelolog.txt");
  EXPECT_EQ(block->GetReferenceTarget(5), nullptr);
  EXPECT_EQ(block->Count(6), 0);
  EXPECT_EQ(block->Count(57), 1);
  EXPECT_EQ(block->Count(99), 0);
  // 4 and not the table's 1.5: creating the block does not push a transient default into the
  // accessor.
  EXPECT_EQ(block->GetFloat(7), 4.0f);

  const ParamDef *multiplier = block->GetParamDef(57);
  ASSERT_NE(multiplier, nullptr);
  EXPECT_TRUE(multiplier->has_range);
  EXPECT_EQ(multiplier->range_low.f, -1e6f);
  EXPECT_EQ(multiplier->ctrl_IDs[1], 571);
  EXPECT_EQ(block->GetParameterType(6), TYPE_INODE_TAB);
  EXPECT_EQ(block->GetParameterType(99), -1);
}

// Eight parameters make 0 to 7 the valid indexes, so 8 and -1 are the nearest misses. A result of
// -1 also stands for an unknown ID or name.
TEST_F(ParamBlock, FindsParametersByIdIndexAndName) {
  EXPECT_EQ(block->IndextoID(0), 15);
  EXPECT_EQ(block->IndextoID(7), 7);
  EXPECT_EQ(block->IndextoID(8), -1);
  EXPECT_EQ(block->IndextoID(-1), -1);
  EXPECT_EQ(block->IDtoIndex(185), 6);
  EXPECT_EQ(block->IDtoIndex(99), -1);
  EXPECT_EQ(block->GetParamDef(99), nullptr);
  EXPECT_EQ(block->findParamByName("gi_primary_multiplier"), 57);
  // Script names compare byte for byte.
  EXPECT_EQ(block->findParamByName("GI_ON"), -1);
  EXPECT_EQ(block->findParamByName(nullptr), -1);
}

TEST_F(ParamBlock, SetsAndGetsAtATime) {
  // Written at time 160 and read at 4800: outside animate mode the value holds for all times.
  EXPECT_TRUE(block->SetValue(57, 160, 2.5f));
  float multiplier = 0.0f;
  Interval valid(0, 320);
  EXPECT_TRUE(block->GetValue(57, 4800, multiplier, valid));
  EXPECT_EQ(multiplier, 2.5f);
  // A constant value narrows nothing.
  EXPECT_EQ(valid, Interval(0, 320));

  // A BOOL parameter is normalised on the way in, so 7 comes back as 1.
  EXPECT_TRUE(block->SetValue(15, 0, 7));
  EXPECT_EQ(block->GetInt(15), 1);
  EXPECT_TRUE(block->SetValue(3, 0, Color(1.0f, 0.0f, 0.25f)));
  EXPECT_EQ(block->GetPoint3(3), Point3(1.0f, 0.0f, 0.25f));
  EXPECT_TRUE(block->SetValue(4, 0, "d:/render.log"));
  EXPECT_STREQ(block->GetStr(4), "d:/render.log");
  // The cast gives the null pointer the string type, which selects the overload; a null string is
  // stored as an empty one.
  EXPECT_TRUE(block->SetValue(4, 0, static_cast<const char *>(nullptr)));
  EXPECT_STREQ(block->GetStr(4), "");
  // One message for each successful set: 57, 15, 3 and twice 4.
  EXPECT_EQ(owner->changes, 5);
}

// The argument's type picks the overload, and no conversion is made, not even from int to float. A
// refused call returns false, leaves the output value and interval as they were and sends no
// change message.
TEST_F(ParamBlock, RefusesWrongTypesIdsAndEntries) {
  int number = 42;
  Interval valid = FOREVER;
  EXPECT_FALSE(block->GetValue(57, 0, number, valid));
  EXPECT_FALSE(block->GetValue(99, 0, number, valid));
  EXPECT_FALSE(block->GetValue(15, 0, number, valid, 1));
  EXPECT_FALSE(block->GetValue(15, 0, number, valid, -1));
  EXPECT_EQ(number, 42);
  EXPECT_EQ(valid, FOREVER);

  EXPECT_FALSE(block->SetValue(15, 0, 1.0f));
  EXPECT_FALSE(block->SetValue(57, 0, 3));
  EXPECT_FALSE(block->SetValue(99, 0, 3));
  EXPECT_FALSE(block->SetValue(4, 0, Point3()));
  EXPECT_FALSE(block->SetCount(57, 3));
  EXPECT_EQ(block->GetFloat(57), 1.0f);
  EXPECT_EQ(owner->changes, 0);
}

TEST_F(ParamBlock, TransientParameterGoesThroughItsAccessor) {
  Interval valid = FOREVER;
  float size = 0.0f;
  EXPECT_TRUE(block->GetValue(7, 0, size, valid));
  EXPECT_EQ(size, 4.0f);
  EXPECT_EQ(valid, Interval(0, 160));
  EXPECT_TRUE(block->SetValue(7, 0, 2.0f));
  EXPECT_EQ(sizeAccessor.size, 2.0f);
  EXPECT_EQ(block->GetFloat(7), 2.0f);
}

// The expected deaths run: 1 when the shrinking table lets go of second, 2 when map is deleted, 4
// when the owner takes the block with it and so frees first and the last Thing.
TEST_F(ParamBlock, ReferenceParametersOwnTheirTargets) {
  int deaths = 0;
  auto *map = new Thing(&deaths);
  EXPECT_TRUE(block->SetValue(5, 0, map));
  EXPECT_EQ(block->GetReferenceTarget(5), map);
  EXPECT_TRUE(map->HasDependents());
  // The owner holds the block, so the owner cannot become the block's map.
  EXPECT_FALSE(block->SetValue(5, 0, owner));
  EXPECT_FALSE(block->SetValue(5, 0, 1));

  EXPECT_TRUE(block->SetCount(6, 2));
  auto *first = new Thing(&deaths);
  auto *second = new Thing(&deaths);
  EXPECT_TRUE(block->SetValue(6, 0, first, 0));
  EXPECT_TRUE(block->SetValue(6, 0, second, 1));
  EXPECT_FALSE(block->SetValue(6, 0, second, 2));
  EXPECT_EQ(block->GetReferenceTarget(6, 0, 1), second);
  EXPECT_TRUE(block->SetCount(6, 1));
  EXPECT_EQ(deaths, 1);
  EXPECT_EQ(block->GetReferenceTarget(6, 0, 0), first);

  // A freed map leaves an empty parameter, not a dangling one.
  map->DeleteMe();
  EXPECT_EQ(block->GetReferenceTarget(5), nullptr);
  EXPECT_EQ(deaths, 2);

  EXPECT_TRUE(block->SetValue(5, 0, new Thing(&deaths)));
  // Deleted here and not left to TearDown, because the Things write to deaths, a local that is
  // gone by then. The new Owner gives TearDown something to delete; the block pointer is dead from
  // here on.
  owner->DeleteThis();
  owner = new Owner;
  EXPECT_EQ(deaths, 4);
}

// P_OWNERS_REF with refno 1 sends the value to the owner's slot 1, while reads through the block
// still find it. NumRefs of 0 shows that the kernel takes no slot in the block.
TEST_F(ParamBlock, OwnersReferenceLivesInTheOwner) {
  auto *kernel = new Thing;
  EXPECT_TRUE(block->SetValue(185, 0, kernel));
  EXPECT_EQ(owner->GetReference(1), kernel);
  EXPECT_EQ(block->GetReferenceTarget(185), kernel);
  EXPECT_EQ(block->NumRefs(), 0);
}

// To the owner a reset is one operation: several parameters change, but a single message goes out.
TEST_F(ParamBlock, ResetAllReturnsEveryParameterToItsDefault) {
  int deaths = 0;
  auto *kernel = new Thing;
  block->SetValue(185, 0, kernel);
  block->SetValue(15, 0, 1);
  block->SetValue(57, 0, 3.0f);
  block->SetValue(4, 0, "d:/other.txt");
  block->SetValue(5, 0, new Thing(&deaths));
  block->SetCount(6, 2);
  sizeAccessor.size = 9.0f;
  owner->changes = 0;

  block->ResetAll();
  EXPECT_FALSE(block->GetInt(15));
  EXPECT_EQ(block->GetFloat(57), 1.0f);
  EXPECT_STREQ(block->GetStr(4), "c:/kelolog.txt");
  EXPECT_EQ(block->GetReferenceTarget(5), nullptr);
  EXPECT_EQ(deaths, 1);
  EXPECT_EQ(block->Count(6), 0);
  // The accessor was handed the default; the owner's reference is the owner's.
  EXPECT_EQ(sizeAccessor.size, 1.5f);
  EXPECT_EQ(owner->GetReference(1), kernel);
  EXPECT_EQ(owner->changes, 1);

  sizeAccessor.size = 9.0f;
  // With FALSE as the second argument the accessor is left out of the reset, so 9 stays.
  block->ResetAll(TRUE, FALSE);
  EXPECT_EQ(sizeAccessor.size, 9.0f);
}

// Holds the blocks of its class as references 3 and 4.
class BlockOwner : public ReferenceTarget {
public:
  int NumRefs() override { return 5; }
  RefTargetHandle GetReference(int i) override { return refs[i]; }
  void SetReference(int i, RefTargetHandle target) override { refs[i] = target; }

  RefTargetHandle refs[5] = {};
};

class BlockOwnerDesc : public ClassDesc2 {
public:
  int IsPublic() override { return 1; }
  void *Create(BOOL) override { return new BlockOwner; }
  const char *ClassName() override { return "BlockOwner"; }
  SClass_ID SuperClassID() override { return RENDERER_CLASS_ID; }
  Class_ID ClassID() override { return Class_ID(1, 2); }
  const char *Category() override { return ""; }
};

// Each descriptor registers itself with desc as it is built, so positions follow construction
// order: manual is at 1, second at 2. desc has to exist first and, as locals are destroyed in
// reverse, outlives them.
TEST(ClassDesc, MakesTheAutoConstructedBlocksOfItsClass) {
  BlockOwnerDesc desc;
  ParamBlockDesc2 first(1, "first", 0, &desc, P_AUTO_CONSTRUCT, 3, 0, 0,
                        {paramDef(1, "a", TYPE_INT, intValue(7))});
  ParamBlockDesc2 manual(2, "manual", 0, &desc, 0, 0, 0, 0, {});
  ParamBlockDesc2 second(5, "second", 0, &desc, P_AUTO_CONSTRUCT | P_AUTO_UI, 4, 0, 0, {});
  ASSERT_EQ(desc.NumParamBlockDescs(), 3);
  EXPECT_EQ(desc.GetParamBlockDesc(1), &manual);
  EXPECT_EQ(desc.GetParamBlockDesc(3), nullptr);
  // Lookup by ID uses the first constructor argument: 5 finds second, while 4, its reference
  // number, finds nothing.
  EXPECT_EQ(desc.GetParamBlockDescByID(5), &second);
  EXPECT_EQ(desc.GetParamBlockDescByID(4), nullptr);

  auto *owner = static_cast<BlockOwner *>(desc.Create(FALSE));
  // Fills slots 3 and 4 from the two P_AUTO_CONSTRUCT descriptors. manual lacks the flag, so its
  // reference number 0 leaves slot 0 null.
  desc.MakeAutoParamBlocks(owner);
  auto *block = static_cast<IParamBlock2 *>(owner->refs[3]);
  ASSERT_NE(block, nullptr);
  EXPECT_EQ(block->GetDesc(), &first);
  EXPECT_EQ(block->GetOwner(), owner);
  EXPECT_EQ(block->GetInt(1), 7);
  EXPECT_EQ(static_cast<IParamBlock2 *>(owner->refs[4])->GetDesc(), &second);
  EXPECT_EQ(owner->refs[0], nullptr);
  owner->DeleteThis();
}


// The block saved into one chunk, as the scene file keeps it.
std::vector<uint8_t> savedBlock(IParamBlock2 *block) {
  ISave isave;
  isave.BeginChunk(0x23);
  EXPECT_EQ(block->Save(&isave), IO_OK);
  isave.EndChunk();
  return isave.bytes();
}

// Takes the size apart from the bytes, so a caller can offer a shortened prefix without copying. A
// chunk that cannot be opened is reported before the block is touched.
IOResult loadBlock(IParamBlock2 *block, const std::vector<uint8_t> &bytes, size_t size) {
  ILoad iload(bytes.data(), size);
  if (iload.OpenChunk() != IO_OK)
    return IO_ERROR;
  return block->Load(&iload);
}

TEST_F(ParamBlock, SavesValuesByIdAndLoadsThemIntoAFreshBlock) {
  auto *thing = new Thing;
  block->SetValue(15, 0, 1);
  block->SetValue(57, 0, 2.5f);
  block->SetValue(3, 0, Color(0.1f, 0.2f, 0.3f));
  block->SetValue(4, 0, "d:/render.txt");
  block->SetCount(6, 2);
  block->SetValue(6, 0, thing, 1);
  block->SetValue(7, 0, 9.0f);
  const std::vector<uint8_t> bytes = savedBlock(block);

  Owner *other = new Owner;
  other->ReplaceReference(0, CreateParameterBlock2(&settingsDesc, other));
  IParamBlock2 *loaded = other->block();
  // Both blocks use the same global accessor, which the source has just set to 9. With 4 put back,
  // a stored 9 would show.
  sizeAccessor.size = 4.0f;
  ASSERT_EQ(loadBlock(loaded, bytes, bytes.size()), IO_OK);
  EXPECT_EQ(loaded->GetInt(15), 1);
  EXPECT_EQ(loaded->GetFloat(57), 2.5f);
  EXPECT_EQ(loaded->GetColor(3), Color(0.1f, 0.2f, 0.3f));
  EXPECT_STREQ(loaded->GetStr(4), "d:/render.txt");
  EXPECT_EQ(loaded->Count(6), 2);
  EXPECT_EQ(sizeAccessor.size, 4.0f) << "a transient value is not stored";
  // The entry keeps its reference slot; the scene file puts the target back into it.
  ASSERT_EQ(loaded->NumRefs(), block->NumRefs());
  // Slot numbers have to match between the two blocks: the index that holds thing in the source is
  // refilled in the loaded block, where thing then appears as entry 1.
  for (int i = 0; i < block->NumRefs(); ++i) {
    if (block->GetReference(i) == thing) {
      EXPECT_EQ(loaded->ReplaceReference(i, thing), REF_SUCCEED);
    }
  }
  EXPECT_EQ(loaded->GetReferenceTarget(6, 0, 1), thing);
  EXPECT_EQ(loaded->GetReferenceTarget(6, 0, 0), nullptr);
  other->DeleteThis();
}

TEST_F(ParamBlock, LoadRefusesEveryCutAndSkipsParametersOfAnotherType) {
  block->SetCount(6, 3);
  const std::vector<uint8_t> bytes = savedBlock(block);
  for (size_t size = 6; size < bytes.size(); ++size)
    EXPECT_EQ(loadBlock(block, bytes, size), IO_ERROR) << size;

  // Parameter 57 saved as an int: this block holds a float there and keeps its own value.
  ISave isave;
  isave.BeginChunk(0x23);
  writeU16(&isave, 4);
  writeU32(&isave, 1);
  writeU16(&isave, 57);
  writeI32(&isave, TYPE_INT);
  writeU32(&isave, 1);
  writeI32(&isave, 7);
  isave.EndChunk();
  // 3 is neither the saved 7 nor the default 1, so reading it back shows that loading skipped the
  // entry without resetting the parameter. The mismatch is no error: Load still returns IO_OK.
  block->SetValue(57, 0, 3.0f);
  EXPECT_EQ(loadBlock(block, isave.bytes(), isave.bytes().size()), IO_OK);
  EXPECT_EQ(block->GetFloat(57), 3.0f);
}

// Animate mode keys animatable parameters; keys narrow validity, move together outside animate
// mode, survive save and load, and go along with an assignment.
TEST_F(ParamBlock, AnimatableParametersKeepKeys) {
  // Set before animate mode, 2 is a constant. The animated set at 1600 turns it into two keys: 2
  // at time 0 and 4 at 1600.
  block->SetValue(57, 0, 2.0f);
  AnimateOn();
  block->SetValue(57, 1600, 4.0f);
  block->SetValue(3, 0, Color(0.0f, 0.0f, 0.0f));
  AnimateOff();
  EXPECT_EQ(block->NumKeys(57), 2);
  // Not animatable: stored for all times.
  EXPECT_EQ(block->NumKeys(3), 0);
  Interval valid = FOREVER;
  float value = 0.0f;
  ASSERT_TRUE(block->GetValue(57, 800, value, valid));
  // Halfway between the keys 2 and 4. The value keeps changing there, so it is valid for the
  // single instant 800; past the last key the validity runs on from 1600 without end.
  EXPECT_FLOAT_EQ(value, 3.0f);
  EXPECT_EQ(valid, Interval(800, 800));
  valid = FOREVER;
  block->GetValue(57, 3200, value, valid);
  EXPECT_EQ(valid, Interval(1600, TIME_PosInfinity));
  // Animate mode is off, so the whole curve moves by the difference at 1600: 4 becomes 5 and the
  // key at 0 goes from 2 to 3. The loaded block therefore gives 4 at 800.
  block->SetValue(57, 1600, 5.0f);
  EXPECT_FLOAT_EQ(block->GetFloat(57, 0), 3.0f);
  EXPECT_FLOAT_EQ(block->GetFloat(57, 1600), 5.0f);

  const std::vector<uint8_t> bytes = savedBlock(block);
  Owner *other = new Owner;
  other->ReplaceReference(0, CreateParameterBlock2(&settingsDesc, other));
  ASSERT_EQ(loadBlock(other->block(), bytes, bytes.size()), IO_OK);
  EXPECT_EQ(other->block()->NumKeys(57), 2);
  EXPECT_FLOAT_EQ(other->block()->GetFloat(57, 800), 4.0f);
  // The keys, cut short inside their chunk, fail the load.
  std::vector<uint8_t> cut(bytes.begin(), bytes.end() - 3);
  // Byte 2 is the low byte of the chunk's length, after the two-byte ID. Lowering it by the three
  // bytes cut off lets the chunk open normally, so the failure has to come from the key data
  // inside.
  cut[2] = static_cast<uint8_t>(cut[2] - 3);
  EXPECT_EQ(loadBlock(other->block(), cut, cut.size()), IO_ERROR);

  other->block()->SetValue(57, 0, 1.0f);
  other->block()->Assign(57, block, 57);
  EXPECT_EQ(other->block()->NumKeys(57), 2);
  EXPECT_FLOAT_EQ(other->block()->GetFloat(57, 1600), 5.0f);
  other->DeleteThis();
}

TEST_F(ParamBlock, AssignCopiesOneParameterFromAnotherBlock) {
  Owner *other = new Owner;
  other->ReplaceReference(0, CreateParameterBlock2(&settingsDesc, other));
  IParamBlock2 *source = other->block();
  source->SetValue(15, 0, 1);
  source->SetValue(57, 0, 6.75f);
  source->SetValue(4, 0, "e:/log.txt");
  EXPECT_TRUE(block->Assign(15, source, 15));
  EXPECT_TRUE(block->Assign(57, source, 57));
  EXPECT_TRUE(block->Assign(4, source, 4));
  EXPECT_EQ(block->GetInt(15), 1);
  EXPECT_EQ(block->GetFloat(57), 6.75f);
  EXPECT_STREQ(block->GetStr(4), "e:/log.txt");
  // Assign converts between numbers where SetValue refuses: the source's 1 becomes 1.0 and
  // replaces 6.75.
  EXPECT_TRUE(block->Assign(57, source, 15)) << "an int into a float";
  EXPECT_EQ(block->GetFloat(57), 1.0f);
  EXPECT_FALSE(block->Assign(4, source, 57));
  EXPECT_FALSE(block->Assign(99, source, 15));
  EXPECT_FALSE(block->Assign(15, nullptr, 15));
  other->DeleteThis();
}

TEST_F(ParamBlock, ACloneHasTheValuesAndTheClonedOwner) {
  block->SetValue(57, 0, 8.0f);
  auto *map = new Thing;
  block->SetValue(5, 0, map);
  Owner *copyOwner = new Owner;
  RemapDir remap;
  // The mapping has to be in place before cloning, since the copy finds its new owner through it.
  remap.AddEntry(owner, copyOwner);
  auto *copy = static_cast<IParamBlock2 *>(remap.CloneRef(block));
  ASSERT_NE(copy, nullptr);
  copyOwner->ReplaceReference(0, copy);
  EXPECT_EQ(copy->GetOwner(), copyOwner);
  EXPECT_EQ(copy->GetFloat(57), 8.0f);
  EXPECT_EQ(copy->GetReferenceTarget(5), nullptr) << "a target without Clone is not copied";
  block->SetValue(57, 0, 1.0f);
  EXPECT_EQ(copy->GetFloat(57), 8.0f);
  copyOwner->DeleteThis();
}

TEST_F(ParamBlock, AClonePicksTheSameNodesUnlessTheyAreCopiedToo) {
  // The nodes are on the stack, so a block must not delete the nodes it refers to.
  INode picked("picked"), mapped("mapped"), mappedCopy("mappedCopy");
  ASSERT_TRUE(block->SetCount(6, 2));
  block->SetValue(6, 0, &picked, 0);
  block->SetValue(6, 0, &mapped, 1);
  RemapDir remap;
  remap.AddEntry(&mapped, &mappedCopy);
  // picked has no entry in the map, so the copy refers to the same node; mapped has one, so the
  // copy gets mappedCopy.
  auto *copy = static_cast<IParamBlock2 *>(block->Clone(remap));
  EXPECT_EQ(copy->GetReferenceTarget(6, 0, 0), &picked);
  EXPECT_EQ(copy->GetReferenceTarget(6, 0, 1), &mappedCopy);
  // Dropping the last pick of a node leaves the node to its owner.
  copy->DeleteThis();
  block->SetCount(6, 0);
  EXPECT_STREQ(picked.GetName(), "picked");
}

} // namespace
