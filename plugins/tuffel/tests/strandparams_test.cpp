/*
 * Checks how the fur object's two parameter blocks, one of plain values and one of maps, are
 * flattened into the record that the strand code works from. Each test gets new blocks built from
 * the class descriptor, changes some of their values, calls readStrandParams with a face count,
 * face areas and a time, and then looks at the record. Nothing is evaluated here: maps are
 * compared as pointers only.
 */
#include "strandparams.h"

#include "furparamids.h"
#include "kelofurdesc.h"

#include "host/keytrack.h"
#include "host/mtl.h"
#include "host/paramblock.h"

#include <gtest/gtest.h>

namespace {

using namespace fur;

// Only its address matters in these tests; the colour is never asked for.
class GreyMap : public Texmap {
public:
  AColor EvalColor(ShadeContext &) override { return AColor(0.5f, 0.5f, 0.5f, 1.0f); }
};

class ReadStrandParams : public ::testing::Test {
protected:
  // Both blocks come straight from the descriptor without a fur object around them, so the fixture
  // has to delete them itself.
  IParamBlock2 *params = CreateParameterBlock2(GetKeloFurDesc()->GetParamBlockDescByID(paramsBlockId), nullptr);
  IParamBlock2 *maps = CreateParameterBlock2(GetKeloFurDesc()->GetParamBlockDescByID(mapsBlockId), nullptr);
  StrandParams record;

  ~ReadStrandParams() override {
    params->DeleteThis();
    maps->DeleteThis();
  }
};

TEST_F(ReadStrandParams, TheDefaultsOfANewObject) {
  // The record keeps this pointer rather than a copy, as the comparison with areas below shows, so
  // the array must live as long as the record is used.
  const float areas[2] = {1.5f, 2.5f};
  readStrandParams(*params, *maps, 2, areas, 0, record);
  EXPECT_EQ(record.numSides, 3);
  EXPECT_EQ(record.numKnots, 8);
  EXPECT_FLOAT_EQ(record.thickness, 0.2f);
  EXPECT_EQ(record.gravity.x, 0.0f);
  EXPECT_EQ(record.gravity.y, 0.0f);
  // The block holds gravity as a single number, which goes into z with x and y at zero.
  EXPECT_FLOAT_EQ(record.gravity.z, -3.0f);
  EXPECT_FLOAT_EQ(record.length, 15.0f);
  EXPECT_FLOAT_EQ(record.bend, 1.0f);
  EXPECT_EQ(record.distribution, distributionPerArea);
  EXPECT_EQ(record.perFace, 1);
  EXPECT_FLOAT_EQ(record.perArea, 0.2f);
  EXPECT_FLOAT_EQ(record.lengthVar, 0.2f);
  EXPECT_FLOAT_EQ(record.thicknessVar, 0.2f);
  EXPECT_FLOAT_EQ(record.gravityVar, 0.2f);
  EXPECT_FLOAT_EQ(record.directionVar, 0.2f);
  EXPECT_EQ(record.flatNormals, 1);
  EXPECT_EQ(record.placement, placementAll);
  EXPECT_EQ(record.materialIndex, 0);
  EXPECT_EQ(record.referenceFaceCount, 2);
  EXPECT_EQ(record.referenceFaceAreas, areas);
  EXPECT_EQ(record.mapChannel, 1);
  // The switches are on in a new object; these are null because no map has been set.
  for (Texmap *map : {record.lengthMap, record.directionMap, record.initialDirectionMap, record.bendMap,
                      record.gravityMap, record.densityMap, record.thicknessMap})
    EXPECT_EQ(map, nullptr);
}

// A map takes part only while its switch is on.
TEST_F(ReadStrandParams, MapsFollowTheirSwitches) {
  // Ties a switch and a map parameter to the record field they feed, so one loop can cover the
  // seven slots.
  struct Slot {
    ParamID on, map;
    Texmap *StrandParams::*field;
  };
  const Slot slots[] = {{map_length_on, map_length, &StrandParams::lengthMap},
                        {map_direction_on, map_direction, &StrandParams::directionMap},
                        {map_initialDirection_on, map_initialDirection, &StrandParams::initialDirectionMap},
                        {map_bend_on, map_bend, &StrandParams::bendMap},
                        {map_gravity_on, map_gravity, &StrandParams::gravityMap},
                        {map_density_on, map_density, &StrandParams::densityMap},
                        {map_thickness_on, map_thickness, &StrandParams::thicknessMap}};
  std::vector<Texmap *> set;
  for (const Slot &slot : slots) {
    // A separate map for each slot, so that two fields mixed up in the record would show as a
    // wrong pointer.
    set.push_back(new GreyMap);
    ASSERT_TRUE(maps->SetValue(slot.map, 0, set.back()));
  }
  // The bend map stays in its slot, so a null in the record can only come from the switch.
  maps->SetValue(map_bend_on, 0, 0);
  maps->SetValue(map_base_chan, 0, 4);
  readStrandParams(*params, *maps, 0, nullptr, 0, record);
  for (size_t i = 0; i < std::size(slots); ++i)
    EXPECT_EQ(record.*slots[i].field, slots[i].on == map_bend_on ? nullptr : set[i]) << slots[i].map;
  EXPECT_EQ(record.mapChannel, 4);
}

// Values are read at the given time; the material ID is stored less one.
TEST_F(ReadStrandParams, ValuesAtTheGivenTime) {
  // While animating is on, setting a value at a time makes a key. Time 800 lies halfway between
  // the keys 1 at 0 and 3 at 1600, which gives 2.
  AnimateOn();
  params->SetValue(thickness, 0, 1.0f);
  params->SetValue(thickness, 1600, 3.0f);
  AnimateOff();
  // Set after animating is off, so it holds at time 800 too: ID 5 becomes index 4, as the default
  // ID 1 becomes 0.
  params->SetValue(materialID, 0, 5);
  params->SetValue(gravity, 0, 2.0f);
  readStrandParams(*params, *maps, 0, nullptr, 800, record);
  EXPECT_FLOAT_EQ(record.thickness, 2.0f);
  EXPECT_EQ(record.materialIndex, 4);
  EXPECT_FLOAT_EQ(record.gravity.z, 2.0f);
  EXPECT_EQ(record.referenceFaceCount, 0);
  EXPECT_EQ(record.referenceFaceAreas, nullptr);
}

}  // namespace
