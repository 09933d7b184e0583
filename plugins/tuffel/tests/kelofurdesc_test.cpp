/*
 * Checks the fur plug-in's class descriptor, its three parameter blocks and their dialogs against
 * literal tables. The tests go from the descriptor to each block and then to each parameter
 * definition, and they look up display texts through furString. Two further tests create live
 * blocks to read their defaults back and search the dialog control lists for the ids the
 * parameters bind. The tests share the one descriptor that GetKeloFurDesc returns. Block ids
 * double as array indices in several places, so they must stay 0, 1 and 2 in that order.
 */
#include "kelofurdesc.h"

#include "furdialogs.h"
#include "furparamids.h"
#include "furstrings.h"

#include "host/paramblock.h"
#include "host/paramblockdesc.h"

#include <gtest/gtest.h>

#include <set>
#include <span>
#include <string>
#include <vector>

namespace {

using namespace fur;

// The expected values are spelled out as literals, so a changed name or id in the descriptor fails
// here and cannot quietly carry the expectation along with it.
TEST(KeloFurClassDesc, Identity) {
  KeloFurClassDesc *desc = GetKeloFurDesc();
  EXPECT_STREQ(desc->ClassName(), "KeloFur");
  EXPECT_STREQ(desc->InternalName(), "KeloFur");
  EXPECT_STREQ(desc->Category(), "Kelo");
  EXPECT_EQ(desc->SuperClassID(), 0x10u);
  EXPECT_EQ(desc->ClassID(), Class_ID(0x527763c6, 0x26b35193));
  EXPECT_EQ(desc->IsPublic(), 1);
}

// Expected values for one block. The title is a string id and titleText is what that id must
// resolve to, so both the number and the text behind it are pinned.
struct BlockRow {
  BlockID id;
  const char *name;
  int dialog;
  int title;
  const char *titleText;
};

TEST(KeloFurClassDesc, ThreeAutomaticBlocksInOrder) {
  const BlockRow rows[] = {{0, "KeloFurParams", 101, 2, "Parameters"},
                           {1, "KeloFurMaps", 102, 22, "Maps"},
                           {2, "KeloFurDisplay", 103, 37, "Viewport display"}};
  KeloFurClassDesc *desc = GetKeloFurDesc();
  // Stops the test on a wrong count, because the loop below asks for blocks 0 to 2 by index.
  ASSERT_EQ(desc->NumParamBlockDescs(), 3);
  for (int i = 0; i < 3; ++i) {
    SCOPED_TRACE(rows[i].name);
    ParamBlockDesc2 *block = desc->GetParamBlockDesc(i);
    EXPECT_EQ(block->ID, rows[i].id);
    EXPECT_STREQ(block->int_name, rows[i].name);
    EXPECT_EQ(block->local_name, 0);
    // Each block must point back to the same descriptor object it was reached from, so this
    // compares addresses.
    EXPECT_EQ(block->cd, desc);
    EXPECT_EQ(block->flags, 6);
    // Together with the id check above, this makes a block's index, id and reference number the
    // same value: the maps block is 1 in all three. The parameter tests below rely on index and id
    // agreeing.
    EXPECT_EQ(block->ref_no, i);
    EXPECT_EQ(block->dlg_template, rows[i].dialog);
    EXPECT_EQ(block->title, rows[i].title);
    EXPECT_STREQ(furString(rows[i].title), rows[i].titleText);
    EXPECT_EQ(block->rollup_flags, 0u);
  }
  // String 1 is neither a block title nor a parameter name. Those use ids 2 to 42, once each, so
  // this text needs a check of its own.
  EXPECT_STREQ(furString(1), "Fur plug-in for Kelo");
}

// One parameter as the host sees it: its block, id, script and display names, type, flags,
// default, range and control.
struct ParamRow {
  BlockID block;
  ParamID id;
  const char *name;
  // A string id, unlike the script name above. The test resolves it and compares the result with
  // displayName, which can differ from the script name: thickness is shown as "radius".
  int localName;
  const char *displayName;
  ParamType2 type;
  int flags;
  float def;  // ints and booleans too; maps and nodes 0
  // When false, low and high are mere fillers and are not compared.
  bool ranged;
  // Floats also carry the integer limits, which are cast back before comparing. The largest,
  // 100000000, is exactly representable as a float; an arbitrary integer above 16777216 might not
  // be.
  float low, high;
  ControlType2 control;
  // Control ids in binding order. Spinners list two and check boxes and buttons one, while radio
  // groups list one per choice: placement ranges from 0 to 2 and has three.
  std::vector<int> controls;
  // This and scale are compared for spinners only; rows with other controls hold fillers.
  EditSpinnerType edit;
  float scale;
};

constexpr float huge = 1000000.0f;
constexpr float tiny = 0.000001f;

// Within a block, rows must follow the order of the block's own definitions, since the test pairs
// them by position. Control ids need only be unique within one dialog: 1038 belongs to bend in
// block 0 and to map_length_on in block 1.
const ParamRow paramRows[] = {
    {0, sourceNode, "sourceNode", 3, "sourceNode", TYPE_INODE, 0, 0, false, 0, 0, TYPE_PICKNODEBUTTON, {1018}, EDITTYPE_FLOAT, 0},
    {0, numSides, "numSides", 5, "numSides", TYPE_INT, 0, 3, true, 3, 24, TYPE_SPINNER, {1008, 1009}, EDITTYPE_INT, 1},
    {0, numKnots, "numKnots", 4, "numKnots", TYPE_INT, 0, 8, true, 2, 100, TYPE_SPINNER, {1010, 1011}, EDITTYPE_INT, 1},
    {0, thickness, "thickness", 6, "radius", TYPE_WORLD, 1, 0.2f, true, tiny, huge, TYPE_SPINNER, {1002, 1003}, EDITTYPE_UNIVERSE, 0.1f},
    {0, gravity, "gravity", 7, "gravity", TYPE_WORLD, 1, -3, true, -huge, huge, TYPE_SPINNER, {1006, 1007}, EDITTYPE_UNIVERSE, 0},
    {0, bend, "bend", 29, "bend", TYPE_FLOAT, 1, 1, true, 0, huge, TYPE_SPINNER, {1038, 1039}, EDITTYPE_FLOAT, 0},
    {0, length, "length", 8, "length", TYPE_WORLD, 1, 15, true, tiny, huge, TYPE_SPINNER, {1000, 1001}, EDITTYPE_UNIVERSE, 0},
    {0, flatNormals, "flatNormals", 21, "flatNormals", TYPE_BOOL, 0, 1, false, 0, 0, TYPE_SINGLECHEKBOX, {1037}, EDITTYPE_FLOAT, 0},
    {0, distribution, "distribution", 10, "distribution", TYPE_INT, 0, 1, true, 0, 1, TYPE_RADIO, {1012, 1013}, EDITTYPE_FLOAT, 0},
    {0, perFace, "perFace", 11, "perFace", TYPE_INT, 0, 1, true, 1, huge, TYPE_SPINNER, {1014, 1015}, EDITTYPE_INT, 1},
    {0, perArea, "perArea", 12, "perArea", TYPE_FLOAT, 0, 0.2f, true, tiny, huge, TYPE_SPINNER, {1016, 1017}, EDITTYPE_FLOAT, 0},
    {0, lengthVar, "lengthVar", 9, "lengthVar", TYPE_FLOAT, 1, 0.2f, true, 0, 1, TYPE_SPINNER, {1004, 1005}, EDITTYPE_FLOAT, 0.1f},
    {0, thicknessVar, "thicknessVar", 13, "thicknessVar", TYPE_FLOAT, 1, 0.2f, true, 0, 1, TYPE_SPINNER, {1019, 1020}, EDITTYPE_FLOAT, 0.1f},
    {0, gravityVar, "gravityVar", 14, "gravityVar", TYPE_FLOAT, 1, 0.2f, true, 0, 1, TYPE_SPINNER, {1023, 1024}, EDITTYPE_FLOAT, 0.1f},
    {0, directionVar, "directionVar", 15, "directionVar", TYPE_FLOAT, 1, 0.2f, true, 0, huge, TYPE_SPINNER, {1021, 1022}, EDITTYPE_FLOAT, 0.1f},
    {0, placement, "placement", 16, "placement", TYPE_INT, 0, 0, true, 0, 2, TYPE_RADIO, {1025, 1026, 1027}, EDITTYPE_FLOAT, 0},
    {0, materialID, "materialID", 17, "materialID", TYPE_INT, 0, 1, false, 0, 0, TYPE_SPINNER, {1028, 1029}, EDITTYPE_INT, 1},
    {0, referenceFrame, "referenceFrame", 18, "referenceFrame", TYPE_INT, 0, 0, false, 0, 0, TYPE_SPINNER, {1030, 1031}, EDITTYPE_TIME, 0},
    {0, generateWcoord, "generateWcoord", 19, "generateWcoord", TYPE_BOOL, 0, 1, false, 0, 0, TYPE_SINGLECHEKBOX, {1033}, EDITTYPE_FLOAT, 0},
    {0, wChannel, "wChannel", 20, "wChannel", TYPE_INT, 0, 1, true, 1, 99, TYPE_SPINNER, {1034, 1035}, EDITTYPE_INT, 1},
    {1, map_length_on, "map_length_on", 23, "map_length_on", TYPE_BOOL, 0, 1, false, 0, 0, TYPE_SINGLECHEKBOX, {1038}, EDITTYPE_FLOAT, 0},
    {1, map_length, "map_length", 24, "map_length", TYPE_TEXMAP, 0, 0, false, 0, 0, TYPE_TEXMAPBUTTON, {1039}, EDITTYPE_FLOAT, 0},
    {1, map_base_chan, "map_base_chan", 32, "map_base_chan", TYPE_INT, 0, 1, true, 0, 99, TYPE_SPINNER, {1046, 1047}, EDITTYPE_INT, 0},
    {1, map_direction_on, "map_direction_on", 25, "map_direction_on", TYPE_BOOL, 0, 1, false, 0, 0, TYPE_SINGLECHEKBOX, {1040}, EDITTYPE_FLOAT, 0},
    {1, map_direction, "map_direction", 26, "map_direction", TYPE_TEXMAP, 0, 0, false, 0, 0, TYPE_TEXMAPBUTTON, {1041}, EDITTYPE_FLOAT, 0},
    {1, map_initialDirection_on, "map_initialDirection_on", 41, "map_initialDirection_on", TYPE_BOOL, 0, 1, false, 0, 0, TYPE_SINGLECHEKBOX, {1052}, EDITTYPE_FLOAT, 0},
    {1, map_initialDirection, "map_initialDirection", 42, "map_initialDirection", TYPE_TEXMAP, 0, 0, false, 0, 0, TYPE_TEXMAPBUTTON, {1053}, EDITTYPE_FLOAT, 0},
    {1, map_bend_on, "map_bend_on", 27, "map_bend_on", TYPE_BOOL, 0, 1, false, 0, 0, TYPE_SINGLECHEKBOX, {1042}, EDITTYPE_FLOAT, 0},
    {1, map_bend, "map_bend", 28, "map_bend", TYPE_TEXMAP, 0, 0, false, 0, 0, TYPE_TEXMAPBUTTON, {1043}, EDITTYPE_FLOAT, 0},
    {1, map_gravity_on, "map_gravity_on", 30, "map_gravity_on", TYPE_BOOL, 0, 1, false, 0, 0, TYPE_SINGLECHEKBOX, {1044}, EDITTYPE_FLOAT, 0},
    {1, map_gravity, "map_gravity", 31, "map_gravity", TYPE_TEXMAP, 0, 0, false, 0, 0, TYPE_TEXMAPBUTTON, {1045}, EDITTYPE_FLOAT, 0},
    {1, map_density_on, "map_density_on", 33, "map_density_on", TYPE_BOOL, 0, 1, false, 0, 0, TYPE_SINGLECHEKBOX, {1048}, EDITTYPE_FLOAT, 0},
    {1, map_density, "map_density", 34, "map_density", TYPE_TEXMAP, 0, 0, false, 0, 0, TYPE_TEXMAPBUTTON, {1049}, EDITTYPE_FLOAT, 0},
    {1, map_thickness_on, "map_thickness_on", 35, "map_thickness_on", TYPE_BOOL, 0, 1, false, 0, 0, TYPE_SINGLECHEKBOX, {1050}, EDITTYPE_FLOAT, 0},
    {1, map_thickness, "map_thickness", 36, "map_thickness", TYPE_TEXMAP, 0, 0, false, 0, 0, TYPE_TEXMAPBUTTON, {1051}, EDITTYPE_FLOAT, 0},
    {2, viewport_preview, "viewport_preview", 38, "viewport_preview", TYPE_BOOL, 0, 1, false, 0, 0, TYPE_SINGLECHEKBOX, {1048}, EDITTYPE_FLOAT, 0},
    {2, viewport_maxHairs, "viewport_maxHairs", 39, "iewport_maxHairs", TYPE_INT, 0, 1000, true, 1, 100000000, TYPE_SPINNER, {1050, 1051}, EDITTYPE_INT, 0},
    {2, viewport_autoUpdate, "viewport_autoUpdate", 40, "viewport_autoUpdate", TYPE_BOOL, 0, 1, false, 0, 0, TYPE_SINGLECHEKBOX, {1049}, EDITTYPE_FLOAT, 0},
};

// Booleans keep their default in the integer field, so they are compared like integers. Node and
// map parameters match neither this helper nor the next, so their defaults are not compared.
bool isIntType(ParamType2 type) { return type == TYPE_INT || type == TYPE_BOOL; }
bool isFloatType(ParamType2 type) { return type == TYPE_FLOAT || type == TYPE_WORLD; }

TEST(KeloFurParamBlocks, EveryParameterInTableOrder) {
  KeloFurClassDesc *desc = GetKeloFurDesc();
  // One read position per block, indexed by block id. After the 20 rows of block 0, the first row
  // of block 1 still starts at that block's definition 0.
  int next[3] = {0, 0, 0};
  for (const ParamRow &row : paramRows) {
    SCOPED_TRACE(row.name);
    ParamBlockDesc2 *block = desc->GetParamBlockDescByID(row.block);
    ASSERT_NE(block, nullptr);
    // Catches a table with more rows than the block has definitions before the index goes out of
    // range. The count check after the loop catches the opposite case.
    ASSERT_LT(next[row.block], block->Count());
    const ParamDef &def = block->paramDefAt(next[row.block]++);
    EXPECT_EQ(def.ID, row.id);
    EXPECT_STREQ(def.int_name, row.name);
    EXPECT_EQ(def.local_name, row.localName);
    EXPECT_STREQ(furString(def.local_name), row.displayName);
    EXPECT_EQ(def.type, row.type);
    EXPECT_EQ(def.flags, row.flags);
    if (isIntType(row.type)) {
      EXPECT_EQ(def.def.i, static_cast<int>(row.def));
    }
    if (isFloatType(row.type)) {
      EXPECT_FLOAT_EQ(def.def.f, row.def);
    }
    EXPECT_EQ(def.has_range, row.ranged);
    if (row.ranged && isIntType(row.type)) {
      EXPECT_EQ(def.range_low.i, static_cast<int>(row.low));
      EXPECT_EQ(def.range_high.i, static_cast<int>(row.high));
    }
    if (row.ranged && isFloatType(row.type)) {
      EXPECT_FLOAT_EQ(def.range_low.f, row.low);
      EXPECT_FLOAT_EQ(def.range_high.f, row.high);
    }
    EXPECT_EQ(def.ctrl_type, row.control);
    // Copying the id array into a vector compares the number of controls, their ids and their
    // order in one step.
    EXPECT_EQ(std::vector<int>(def.ctrl_IDs, def.ctrl_IDs + def.ctrl_count), row.controls);
    if (row.control == TYPE_SPINNER) {
      EXPECT_EQ(def.spin_type, row.edit);
      EXPECT_FLOAT_EQ(def.spin_scale, row.scale);
    }
    EXPECT_EQ(def.accessor, nullptr);
    // Expects numSides to be the one parameter whose control starts disabled. Comparing the id
    // without the block is enough because ids do not repeat across blocks.
    EXPECT_EQ(def.ctrl_enabled, row.id != numSides);
  }
  // Each position must have reached its block's end, so a definition added without a table row
  // fails here.
  for (int b = 0; b < 3; ++b) EXPECT_EQ(next[b], desc->GetParamBlockDesc(b)->Count());
}

TEST(KeloFurParamBlocks, IdsAreUniqueAcrossBlocks) {
  KeloFurClassDesc *desc = GetKeloFurDesc();
  std::set<ParamID> ids;
  int count = 0;
  for (int b = 0; b < desc->NumParamBlockDescs(); ++b)
    for (int i = 0; i < desc->GetParamBlockDesc(b)->Count(); ++i, ++count)
      ids.insert(desc->GetParamBlockDesc(b)->IndextoID(i));
  // With 38 parameters, 38 distinct ids, a lowest of 0 and a highest of 37, the ids must fill 0 to
  // 37 without a gap.
  EXPECT_EQ(count, 38);
  EXPECT_EQ(ids.size(), 38u);
  EXPECT_EQ(*ids.begin(), 0);
  EXPECT_EQ(*ids.rbegin(), 37);
}

// A new object's blocks: no source, all maps empty with their switches on, a count per area of
// 0.2, the whole object, and the preview on with at most 1000 strands.
TEST(KeloFurParamBlocks, NewBlocksHoldTheDefaults) {
  KeloFurClassDesc *desc = GetKeloFurDesc();
  // The three blocks are created with a null second argument, and the test itself disposes of them
  // at the end.
  IParamBlock2 *params = CreateParameterBlock2(desc->GetParamBlockDescByID(paramsBlockId), nullptr);
  IParamBlock2 *maps = CreateParameterBlock2(desc->GetParamBlockDescByID(mapsBlockId), nullptr);
  IParamBlock2 *display = CreateParameterBlock2(desc->GetParamBlockDescByID(displayBlockId), nullptr);
  EXPECT_EQ(params->GetReferenceTarget(sourceNode), nullptr);
  EXPECT_EQ(params->GetInt(distribution), distributionPerArea);
  EXPECT_FLOAT_EQ(params->GetFloat(perArea), 0.2f);
  EXPECT_EQ(params->GetInt(placement), placementAll);
  EXPECT_EQ(params->GetInt(numSides), 3);
  for (ParamID map : {map_length, map_direction, map_initialDirection, map_bend, map_gravity, map_density,
                      map_thickness}) {
    EXPECT_EQ(maps->GetReferenceTarget(map), nullptr);
    // Relies on each map's switch having the id just before the map's own: map_bend - 1 must be
    // map_bend_on. A parameter id inserted between such a pair would make this read the wrong
    // value.
    EXPECT_EQ(maps->GetInt(static_cast<ParamID>(map - 1)), 1);
  }
  EXPECT_EQ(display->GetInt(viewport_preview), 1);
  EXPECT_EQ(display->GetInt(viewport_maxHairs), 1000);
  EXPECT_EQ(display->GetInt(viewport_autoUpdate), 1);
  // Scripts reach the cap by its script name, though the host shows it as "iewport_maxHairs".
  EXPECT_EQ(display->findParamByName("viewport_maxHairs"), viewport_maxHairs);
  // The display spelling is not a script name, so the lookup must report -1.
  EXPECT_EQ(display->findParamByName("iewport_maxHairs"), -1);
  // No range: any material id and any reference time are kept.
  EXPECT_TRUE(params->SetValue(materialID, 0, -7));
  EXPECT_EQ(params->GetInt(materialID), -7);
  EXPECT_TRUE(params->SetValue(referenceFrame, 0, 123456));
  EXPECT_EQ(params->GetInt(referenceFrame), 123456);
  for (IParamBlock2 *block : {params, maps, display}) block->DeleteThis();
}

// Every control a parameter binds is in its block's rollout, and the rollouts carry the
// procedures' own labels and button.
TEST(KeloFurParamBlocks, RolloutsHoldTheBoundControls) {
  // What one block's dialog should contain. The entries below are in block order because the loop
  // uses the same index for both.
  struct Rollout {
    std::span<const DialogControl> controls;
    const WORD *words;
    short height;
    // Ids of controls that no parameter binds but that the dialog must still have.
    std::vector<int> ownIds;
  };
  const Rollout rollouts[] = {
      {furdialogs::paramsControls, furdialogs::paramsDialog.words, 352,
       {furdialogs::refFrameLabelId, furdialogs::channelLabelId}},
      {furdialogs::mapsControls, furdialogs::mapsDialog.words, 208, {}},
      {furdialogs::displayControls, furdialogs::displayDialog.words, 62, {furdialogs::manualUpdateId}}};
  KeloFurClassDesc *desc = GetKeloFurDesc();
  for (int b = 0; b < 3; ++b) {
    ParamBlockDesc2 *block = desc->GetParamBlockDesc(b);
    SCOPED_TRACE(block->int_name);
    const Rollout &rollout = rollouts[b];
    // A dialog template in memory begins with the DLGTEMPLATE header, so the size can be read
    // straight from the first words. Width and height are in dialog units, not pixels.
    const DLGTEMPLATE *dialog = reinterpret_cast<const DLGTEMPLATE *>(rollout.words);
    EXPECT_EQ(dialog->cx, 108);
    EXPECT_EQ(dialog->cy, rollout.height);
    // Starts from a copy of the unbound ids and adds every id the block's parameters bind, so one
    // search covers both kinds.
    std::vector<int> wanted = rollout.ownIds;
    for (int i = 0; i < block->Count(); ++i)
      for (int c = 0; c < block->paramDefAt(i).ctrl_count; ++c) wanted.push_back(block->paramDefAt(i).ctrl_IDs[c]);
    // Searches only this block's own dialog, since the same id can name another control elsewhere.
    // The check runs one way: a control in the dialog that nobody asks for does not fail it.
    for (int id : wanted) {
      bool found = false;
      for (const DialogControl &control : rollout.controls) found = found || control.id == id;
      EXPECT_TRUE(found) << id;
    }
  }
}

}  // namespace
