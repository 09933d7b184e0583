/*
 * Checks the ray context that serves as the host's shade context: what children take over from a
 * parent, what a ray result or a clear resets, and how values are cached in between. The fixture
 * hooks counting shade data into the current hit, so tests can tell a cached answer from a fresh
 * one. A common pattern is to fill fields with unusual values, run one operation and see which
 * values survive. Further groups cover refraction, normal flipping, the small per-map cache,
 * environment overrides and the pixel coordinates of fields.
 */
#include "driver/raycontext.h"

#include "driver/genthreaddata.h"
#include "driver/hostvalues.h"
#include "drivertestdoubles.h"

#include <gtest/gtest.h>

#include "sobrane/geometrygenerator.h"

#include <cmath>

namespace drivertest {
namespace {

using KUtils::Vector;

// An absolute limit for each component, meant for values of about unit size.
constexpr float tolerance = 1e-5f;

void expectNear(const Point3& actual, const Point3& expected) {
  EXPECT_NEAR(actual.x, expected.x, tolerance);
  EXPECT_NEAR(actual.y, expected.y, tolerance);
  EXPECT_NEAR(actual.z, expected.z, tolerance);
}

class RayContextTest : public DriverFixture {
protected:
  void SetUp() override {
    DriverFixture::SetUp();
    // Texture coordinate requests on this context now end up in shadeData, which counts them.
    context->hit.shadeData = &shadeData;
  }

  // Host fields that a child takes over, set to values no reset gives.
  void setParentFields() {
    context->mode = SCMODE_NORMAL;
    context->doMaps = FALSE;
    context->filterMaps = TRUE;
    context->shadow = FALSE;
    // The qualified name picks the host's own member, here and in the checks below.
    context->ShadeContext::backFace = TRUE;
    context->mtlNum = 4;
    context->ambientLight = Color(0.5f, 0.6f, 0.7f);
    context->nLights = 3;
    context->rayLevel = 2;
    context->xshadeID = 9;
    context->atmosSkipLight = &light;
    context->setCurrentLight(&light);
    // With false as last argument the override is taken whatever priority is already there.
    context->setEnvironmentOverride(&overrideMap, 12, false);
    context->currentInstance = &instance;
  }

  TestShadeData shadeData;
  TestInstance instance;
  LightDesc light;
  ConstantMap overrideMap{AColor(1.0f, 0.0f, 0.0f)};
};

TEST_F(RayContextTest, SpawnedChildInheritsTheHostStateOneLevelDeeper) {
  setParentFields();
  // The child leaves the parent's hit: it skips that primitive's owner and id.
  struct Owner : KUtils::GeometryGenerator {
  } hitOwner;
  // The id is arbitrary and the owner serves only as an address to compare.
  context->hitId = 77;
  context->hitOwner = &hitOwner;
  RayContext* child = context->newSpawnContext(0, KUtils::Color(1.0f, 1.0f, 1.0f), KUtils::rayFlagReflection,
                                               Vector(0.0f, 0.0f, 1.0f));
  EXPECT_EQ(child->mode, SCMODE_NORMAL);
  EXPECT_EQ(child->doMaps, FALSE);
  EXPECT_EQ(child->filterMaps, TRUE);
  EXPECT_EQ(child->shadow, FALSE);
  EXPECT_EQ(child->ShadeContext::backFace, TRUE);
  EXPECT_EQ(child->mtlNum, 4);
  EXPECT_EQ(child->ambientLight, Color(0.5f, 0.6f, 0.7f));
  EXPECT_EQ(child->nLights, 3);
  // The parent is at level 2, so the spawned child is at 3.
  EXPECT_EQ(child->rayLevel, 3);
  EXPECT_EQ(child->xshadeID, 9);
  EXPECT_EQ(child->atmosSkipLight, &light);
  EXPECT_EQ(child->getCurrentLight(), &light);
  int priority = 0;
  EXPECT_EQ(child->getEnvironmentOverride(&priority), &overrideMap);
  EXPECT_EQ(priority, 12);
  // Unlike the light and the override, the parent's current instance is not handed down.
  EXPECT_EQ(child->getCurrentInstance(), nullptr);
  // What the parent hit becomes what the child skips, while the child's own hit starts out empty.
  EXPECT_EQ(child->skipId, 77);
  EXPECT_EQ(child->skipOwner, &hitOwner);
  EXPECT_EQ(child->hitOwner, nullptr);
  EXPECT_EQ(child->surfaceProperties, nullptr);
  // The test that asked for a child also has to give it back.
  child->releaseContext();
}

TEST_F(RayContextTest, SameContextKeepsTheRayLevel) {
  setParentFields();
  RayContext* child = context->newSameContext(0);
  // A context for the same ray adds no bounce, so level 2 stays 2.
  EXPECT_EQ(child->rayLevel, 2);
  EXPECT_EQ(child->getCurrentInstance(), nullptr);
  child->releaseContext();
}

// Spawned children count their spawns from the camera ray and start as a single direction,
// marked; every child keeps the pass, the miss-fill and the texture-evaluation fields.
TEST_F(RayContextTest, ChildrenCarryTheSamplingStateAndCountSpawns) {
  // A non-zero depth beforehand shows that clear sets it back.
  context->spawnDepth = 7;
  context->clear(0, KUtils::rayFlagCamera, nullptr, 0);
  EXPECT_EQ(context->spawnDepth, 0);
  EXPECT_EQ(context->sampleDensity, 1e18f);
  EXPECT_EQ(context->missFill, 1);
  EXPECT_EQ(context->passKind, 0);
  // These values differ from the ones clear has just given, so an inherited field can be told from
  // a reset one.
  context->passKind = 3;
  context->sampleDensity = 5.0f;
  context->previousLightWeight = 0.25f;
  context->missFill = 0;
  context->textureEvaluation = 1;
  const KUtils::Color white(1.0f, 1.0f, 1.0f);
  RayContext* child = context->newSpawnContext(2, white, KUtils::rayFlagReflection, Vector(0.0f, 0.0f, 1.0f));
  RayContext* grandchild = child->newSpawnContext(0, white, KUtils::rayFlagReflection, Vector(0.0f, 0.0f, 1.0f));
  RayContext* same = context->newSameContext(0);
  EXPECT_EQ(child->spawnDepth, 1);
  // The depth grows by one per spawn, 0 to 1 to 2, while the same-ray child below stays at 0.
  EXPECT_EQ(grandchild->spawnDepth, 2);
  EXPECT_EQ(same->spawnDepth, 0);
  for (RayContext* spawned : {child, grandchild}) {
    EXPECT_EQ(spawned->spawnMark, 1);
    // A spawned ray starts over with the density that clear gives and a light weight of 1, not
    // with the parent's 5 and 0.25.
    EXPECT_EQ(spawned->sampleDensity, 1e18f);
    EXPECT_EQ(spawned->previousLightWeight, 1.0f);
  }
  EXPECT_EQ(same->spawnMark, 0);
  // A child for the same ray carries on with the parent's sampling values.
  EXPECT_EQ(same->sampleDensity, 5.0f);
  EXPECT_EQ(same->previousLightWeight, 0.25f);
  for (RayContext* c : {child, grandchild, same}) {
    EXPECT_EQ(c->passKind, 3);
    EXPECT_EQ(c->missFill, 0);
    EXPECT_EQ(c->textureEvaluation, 1);
  }
  // The grandchild goes back before the child it was spawned from.
  grandchild->releaseContext();
  child->releaseContext();
  same->releaseContext();
}

// A miss fills the shading fields of a background lookup from the ray unless the flag is cleared;
// a trace leaves the alpha along its ray in tracedAlpha.
TEST_F(RayContextTest, MissFillsTheLookupFieldsAndTracesLeaveTheirAlpha) {
  // The direction has length 2, but the filled normals are expected at unit length and pointing
  // back along the ray, (0, 0, -1).
  context->ray = KUtils::Ray(Vector(1.0f, 2.0f, 3.0f), Vector(0.0f, 0.0f, 2.0f));
  context->setRayResult(0, &context->hit, 0);
  expectNear(toPoint3(context->hit.point), Point3(1.0f, 2.0f, 3.0f));
  expectNear(toPoint3(context->hit.normal), Point3(0.0f, 0.0f, -1.0f));
  expectNear(toPoint3(context->hit.geomNormal), Point3(0.0f, 0.0f, -1.0f));
  // With the flag cleared the same miss leaves zeros, not the values filled in before.
  context->missFill = 0;
  context->setRayResult(0, &context->hit, 0);
  expectNear(toPoint3(context->hit.point), Point3(0.0f, 0.0f, 0.0f));
  expectNear(toPoint3(context->hit.normal), Point3(0.0f, 0.0f, 0.0f));

  // A stale value that the trace has to overwrite; with nothing stopping the ray the alpha is 0.
  context->tracedAlpha = KUtils::Color(9.0f, 9.0f, 9.0f);
  context->traceUnitRay(KUtils::Ray(Vector(0.0f, 0.0f, 0.0f), Vector(0.0f, 0.0f, 1.0f)), 0.0, 1e18);
  EXPECT_EQ(context->tracedAlpha.r, 0.0f);
  EXPECT_EQ(context->tracedAlpha.b, 0.0f);
}

// One ray kind with the two filter options and the filter switch and mode expected in its child.
struct ChildFlagsCase {
  const char* name;
  unsigned flags;
  int filterMaps, filterMapsForGI;
  BOOL expectedFilterMaps;
  int expectedMode;
};

class ChildFlagsTest : public RayContextTest, public ::testing::WithParamInterface<ChildFlagsCase> {};

// GI rays (0x10 and 0x1000) filter maps only when both switches are on; shadow rays shade in
// shadow mode; other rays keep the parent's filter switch.
TEST_P(ChildFlagsTest, RayKindSetsFilteringAndMode) {
  const ChildFlagsCase& c = GetParam();
  // The options are in place before the restart and the parent's switch is turned on after it, so
  // a child with FALSE has it from the rule for its ray kind.
  data.params.options_filterMaps = c.filterMaps;
  data.params.options_mtl_filterMaps_indirect = c.filterMapsForGI;
  restart();
  context->filterMaps = TRUE;
  RayContext* child = context->newSpawnContext(0, KUtils::Color(1.0f, 1.0f, 1.0f), c.flags, Vector(0.0f, 0.0f, 1.0f));
  EXPECT_EQ(child->filterMaps, c.expectedFilterMaps);
  EXPECT_EQ(child->mode, c.expectedMode);
  child->releaseContext();
}

// Reflection and shadow rays keep TRUE although both options are 0. Each GI case that expects
// FALSE has just one of the options on.
INSTANTIATE_TEST_SUITE_P(
    Rays, ChildFlagsTest,
    ::testing::Values(ChildFlagsCase{"Reflection", KUtils::rayFlagReflection, 0, 0, TRUE, SCMODE_NORMAL},
                      ChildFlagsCase{"GIBothOn", KUtils::rayFlagGI, 1, 1, TRUE, SCMODE_NORMAL},
                      ChildFlagsCase{"GIWithoutGIFiltering", KUtils::rayFlagGI, 1, 0, FALSE, SCMODE_NORMAL},
                      ChildFlagsCase{"PhotonLookupWithoutFiltering", 0x1000, 0, 1, FALSE, SCMODE_NORMAL},
                      ChildFlagsCase{"Shadow", KUtils::rayFlagShadow, 0, 0, TRUE, SCMODE_SHADOW}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(RayContextTest, UVWIsCachedPerChannelUntilTheNextRayResult) {
  context->UVW(1);
  context->UVW(1);
  // Two requests for channel 1 cost one query; channel 2 then needs its own.
  EXPECT_EQ(shadeData.uvwCalls, 1);
  context->UVW(2);
  EXPECT_EQ(shadeData.uvwCalls, 2);
  EXPECT_EQ(shadeData.lastChannel, 2);
  // The copy carries the same shade data, so queries after the new result still reach this
  // counter.
  KUtils::IntersectionData hit = context->hit;
  context->setRayResult(1, &hit, 0);
  context->UVW(2);
  // Channel 2 was cached a moment ago; the third query shows that the new ray result dropped it.
  EXPECT_EQ(shadeData.uvwCalls, 3);
}

TEST_F(RayContextTest, ChildAsksItsOwnShadeDataAgain) {
  context->UVW(1);
  RayContext* child = context->newSameContext(0);
  child->UVW(1);
  // Both contexts reach the same counter, and it rises to 2 because the parent's cached value is
  // not used for the child.
  EXPECT_EQ(shadeData.uvwCalls, 2);
  child->releaseContext();
}

TEST_F(RayContextTest, NonFiniteTextureValuesBecomeZero) {
  // Only the bad components are replaced: the 0.5 between NaN and infinity comes through.
  shadeData.uvw = Vector(NAN, 0.5f, INFINITY);
  shadeData.derivs[0] = Vector(INFINITY, 0.0f, 0.0f);
  expectNear(context->UVW(1), Point3(0.0f, 0.5f, 0.0f));
  expectNear(context->DUVW(1), Point3(0.0f, 0.0f, 0.0f));
}

TEST_F(RayContextTest, InvalidBumpBasisIsLoggedAndStillReturned) {
  // One bad component in the first vector is enough to bring up the message.
  shadeData.bases[0] = Vector(NAN, 1.0f, 0.0f);
  Point3 bases[3];
  context->DPdUVW(bases, 1);
  ASSERT_FALSE(progress.lines.empty());
  EXPECT_EQ(progress.lines.back().level, 10000);
  EXPECT_EQ(progress.lines.back().text, "Invalid bump basis (XYZ nan, 1, 0).\n");
  // Unlike texture coordinates, the basis is handed back with its NaN, so callers can still
  // receive one.
  EXPECT_TRUE(std::isnan(bases[0].x));
  expectNear(bases[1], Point3(0.0f, 1.0f, 0.0f));
}

TEST_F(RayContextTest, MissFeedingChannelsPutsTheChannelRecordInItsNoHitState) {
  // The record is put back only in a context that feeds channels, so this switch comes first.
  context->channelsEnabled = 1;
  context->out.gbufId = 6;
  // Each field gets a value unlike its no-hit state, so the checks below can see what was reset.
  context->channelRecord.colour = KUtils::Color(1.0f, 1.0f, 1.0f);
  context->channelRecord.faceMtlID = 3;
  context->channelRecord.instance = &instance;
  context->channelRecord.lightMultiplier = KUtils::Color(0.5f, 0.5f, 0.5f);
  context->setRayResult(0, &context->hit, 0);
  const RayContext::ChannelRecord& record = context->channelRecord;
  EXPECT_EQ(record.colour.r, 0.0f);
  // With no hit the record is fully transparent, not zero as the colour is.
  EXPECT_EQ(record.transparency.g, 1.0f);
  EXPECT_EQ(record.faceMtlID, 0);
  EXPECT_EQ(record.instance, nullptr);
  EXPECT_EQ(context->out.gbufId, 0);
  // The light multiplier is the exception and outlives the miss.
  EXPECT_EQ(record.lightMultiplier.b, 0.5f);
}

// One view direction and relative ior, with the direction expected and whether the ray is
// mirrored.
struct RefractCase {
  const char* name;
  Vector view;
  float ior;
  Point3 expected;
  int totalInternalReflection;
};

class RefractTest : public RayContextTest, public ::testing::WithParamInterface<RefractCase> {};

// The surface normal is +z; a ray travelling against it enters. Expected directions follow
// Snell's law (sin_t = sin_i / ior entering, sin_i * ior leaving).
TEST_P(RefractTest, RefractedDirection) {
  const RefractCase& c = GetParam();
  context->hit.normal = Vector(0.0f, 0.0f, 1.0f);
  context->viewDir = c.view;
  // Starts as TRUE so that the change to FALSE on a mirrored ray can be seen.
  context->ShadeContext::backFace = TRUE;
  expectNear(context->RefractVector(c.ior), c.expected);
  EXPECT_EQ(context->totalInternalReflection, c.totalInternalReflection);
  // A mirrored ray stays on its side of the surface, and the flag is turned to match; a refracted
  // one leaves it alone.
  EXPECT_EQ(context->ShadeContext::backFace, c.totalInternalReflection ? FALSE : TRUE);
}

const float sin30 = 0.5f, cos30 = std::sqrt(3.0f) / 2.0f;
// About 0.985 and 0.174; the sine is large enough to pass the critical angle in both cases that
// use it.
const float sin80 = std::sin(80.0f * 3.14159265f / 180.0f), cos80 = std::cos(80.0f * 3.14159265f / 180.0f);

// For the thinner medium 0.985 / 0.5 = 1.97 has no angle, so 0.95 stands in and z becomes -sqrt(1
// - 0.9025), about -0.31. Entering, this is not reported as total internal reflection; only the
// leaving case is.
INSTANTIATE_TEST_SUITE_P(
    Rays, RefractTest,
    ::testing::Values(
        // Entering at 30 degrees into glass: sin_t = 0.5 / 1.5.
        RefractCase{"EntersGlass", Vector(sin30, 0.0f, -cos30), 1.5f,
                    Point3(1.0f / 3.0f, 0.0f, -std::sqrt(1.0f - 1.0f / 9.0f)), 0},
        // Leaving glass at 80 degrees: sin_t = 1.48, so the ray is mirrored.
        RefractCase{"LeavesGlassGrazing", Vector(sin80, 0.0f, cos80), 1.5f, Point3(sin80, 0.0f, -cos80), 1},
        // Entering with a relative ior below 1 beyond the critical angle: sin_t is taken as 0.95.
        RefractCase{"EntersThinnerBeyondCritical", Vector(sin80, 0.0f, -cos80), 0.5f,
                    Point3(0.95f, 0.0f, -std::sqrt(1.0f - 0.95f * 0.95f)), 0},
        RefractCase{"AlongTheNormal", Vector(0.0f, 0.0f, -1.0f), 1.5f, Point3(0.0f, 0.0f, -1.0f), 0}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(RayContextTest, FlippedNormalRefractsAsTheSurfaceFacesOriginally) {
  context->hit.normal = Vector(0.0f, 0.0f, 1.0f);
  context->viewDir = Vector(sin30, 0.0f, -cos30);
  context->flipNormal();
  // The same answer as for entering glass unflipped. Judged by the flipped normal the ray would be
  // leaving, with a sine of 0.5 * 1.5 = 0.75.
  expectNear(context->RefractVector(1.5f), Point3(1.0f / 3.0f, 0.0f, -std::sqrt(1.0f - 1.0f / 9.0f)));
}

TEST_F(RayContextTest, FlipNormalTurnsTheCachedNormalAndTheBackFace) {
  context->hit.normal = Vector(0.0f, 0.0f, 1.0f);
  context->ShadeContext::backFace = FALSE;
  // Cached before the flip, so the test covers the stored normal and not just the one in the hit.
  context->cacheShadingFrame();
  context->flipNormal();
  expectNear(context->Normal(), Point3(0.0f, 0.0f, -1.0f));
  EXPECT_EQ(context->ShadeContext::backFace, TRUE);
  EXPECT_EQ(context->flippedNormal, 1);
}

TEST_F(RayContextTest, CachedShadingFrameAnswersUntilCleared) {
  context->hit.normal = Vector(0.0f, 0.0f, 1.0f);
  context->hit.point = Vector(1.0f, 2.0f, 3.0f);
  context->cacheShadingFrame();
  // The hit is changed behind the cache's back; the answers must still be the old ones until the
  // frame is cleared.
  context->hit.normal = Vector(1.0f, 0.0f, 0.0f);
  context->hit.point = Vector(0.0f, 0.0f, 0.0f);
  expectNear(context->Normal(), Point3(0.0f, 0.0f, 1.0f));
  expectNear(context->P(), Point3(1.0f, 2.0f, 3.0f));
  context->clearShadingFrame();
  expectNear(context->Normal(), Point3(1.0f, 0.0f, 0.0f));
  expectNear(context->P(), Point3(0.0f, 0.0f, 0.0f));
}

// Six maps, one more than the cache has places for. They act as keys, told apart by address, and
// their colours do not matter.
class MapCacheTest : public RayContextTest {
protected:
  ConstantMap maps[6] = {ConstantMap(AColor()), ConstantMap(AColor()), ConstantMap(AColor()),
                         ConstantMap(AColor()), ConstantMap(AColor()), ConstantMap(AColor())};
};

TEST_F(MapCacheTest, KeepsEachKindOfValueUnderItsMap) {
  context->PutCache(&maps[0], AColor(0.1f, 0.2f, 0.3f, 0.4f));
  // A second kind of value joins the colour under the same map and does not replace it.
  context->PutCache(&maps[0], 2.5f);
  AColor colour;
  float value = 0.0f;
  Point3 point;
  EXPECT_TRUE(context->GetCache(&maps[0], colour));
  EXPECT_EQ(colour.a, 0.4f);
  EXPECT_TRUE(context->GetCache(&maps[0], value));
  EXPECT_EQ(value, 2.5f);
  // The map is cached, but no point was stored for it, so the lookup fails.
  EXPECT_FALSE(context->GetCache(&maps[0], point));
  EXPECT_FALSE(context->GetCache(&maps[1], value));
}

TEST_F(MapCacheTest, FullCacheDropsANewMap) {
  // Maps 0 to 4 fill the five places and map 5 is dropped; nothing older is pushed out for it.
  for (int i = 0; i < 6; i++) context->PutCache(&maps[i], static_cast<float>(i));
  float value = -1.0f;
  EXPECT_TRUE(context->GetCache(&maps[4], value));
  EXPECT_EQ(value, 4.0f);
  EXPECT_FALSE(context->GetCache(&maps[5], value));
  // A map already cached still takes values of another kind.
  context->PutCache(&maps[4], Point3(1.0f, 2.0f, 3.0f));
  Point3 point;
  EXPECT_TRUE(context->GetCache(&maps[4], point));
}

TEST_F(MapCacheTest, TossMovesTheLastEntryIntoTheHole) {
  for (int i = 0; i < 5; i++) context->PutCache(&maps[i], static_cast<float>(i));
  // Removing map 1 leaves a hole in the middle, and map 4, the last entry, must still be found
  // with its value.
  context->TossCache(&maps[1]);
  float value = -1.0f;
  EXPECT_FALSE(context->GetCache(&maps[1], value));
  EXPECT_TRUE(context->GetCache(&maps[4], value));
  EXPECT_EQ(value, 4.0f);
  // One place is free again, and only one.
  context->PutCache(&maps[5], 5.0f);
  // Map 5 has just taken the free place, so map 1 is turned away.
  context->PutCache(&maps[1], 1.0f);
  EXPECT_TRUE(context->GetCache(&maps[5], value));
  EXPECT_FALSE(context->GetCache(&maps[1], value));
}

TEST_F(MapCacheTest, NewRayResultEmptiesTheCache) {
  context->PutCache(&maps[0], 1.0f);
  // Cached map values hold for one hit only, so even a miss has to drop them.
  context->setRayResult(0, &context->hit, 0);
  float value;
  EXPECT_FALSE(context->GetCache(&maps[0], value));
}

TEST_F(RayContextTest, EnvironmentOverrideKeepsTheHigherPriority) {
  ConstantMap other(AColor(0.0f, 1.0f, 0.0f));
  EXPECT_EQ(context->setEnvironmentOverride(&overrideMap, 7, true), 1);
  // Priority 5 is below the 7 in place, so it is refused with 0 and the first map stays.
  EXPECT_EQ(context->setEnvironmentOverride(&other, 5, true), 0);
  EXPECT_EQ(context->getEnvironmentOverride(nullptr), &overrideMap);
  // An equal priority is enough to replace the map.
  EXPECT_EQ(context->setEnvironmentOverride(&other, 7, true), 1);
  EXPECT_EQ(context->getEnvironmentOverride(nullptr), &other);
  // With false the comparison is skipped: 5 replaces 7, and the stored priority drops to 5.
  EXPECT_EQ(context->setEnvironmentOverride(&overrideMap, 5, false), 1);
  int priority = 0;
  EXPECT_EQ(context->getEnvironmentOverride(&priority), &overrideMap);
  EXPECT_EQ(priority, 5);
}

TEST_F(RayContextTest, ContextFlagsAreSetClearedAndTested) {
  EXPECT_EQ(context->setFlags(RayContext::nativeShading | RayContext::atmosphereAlpha, true), 3u);
  // The answer covers only the flags asked about: it is 0 although atmosphereAlpha is still set,
  // as the next check shows.
  EXPECT_EQ(context->setFlags(RayContext::nativeShading, false), 0u);
  EXPECT_EQ(context->testFlags(3), RayContext::atmosphereAlpha);
}

TEST_F(RayContextTest, ClearResetsTheShadingStateFromTheSequenceAndFrame) {
  setParentFields();
  // Two elements in use, so the second must be cleared along with the main colour.
  context->out.nElements = 2;
  context->out.elementVals[1] = AColor(1.0f, 1.0f, 1.0f, 1.0f);
  context->out.c = Color(1.0f, 1.0f, 1.0f);
  context->PutCache(&overrideMap, 1.0f);
  context->clear(0, KUtils::rayFlagCamera, nullptr, 0);
  EXPECT_EQ(context->getCurrentLight(), nullptr);
  EXPECT_EQ(context->doMaps, TRUE);
  EXPECT_EQ(context->shadow, TRUE);
  EXPECT_EQ(context->ShadeContext::backFace, FALSE);
  EXPECT_EQ(context->mtlNum, 0);
  // Not zero but the fixture's ambient light: this field is refilled, not merely emptied.
  EXPECT_EQ(context->ambientLight, Color(0.1f, 0.2f, 0.3f));
  EXPECT_EQ(context->rayLevel, 0);
  EXPECT_EQ(context->xshadeID, 0);
  EXPECT_EQ(context->out.c, Color(0.0f, 0.0f, 0.0f));
  EXPECT_EQ(context->out.elementVals[1].r, 0.0f);
  EXPECT_EQ(context->getEnvironmentOverride(nullptr), nullptr);
  // Left unset because the lookup is expected to fail and the value is not read.
  float value;
  EXPECT_FALSE(context->GetCache(&overrideMap, value));
}

TEST_F(RayContextTest, SetRayWithFloatLimitsAlsoResetsTheShadingState) {
  setParentFields();
  KUtils::Ray ray(Vector(0.0f, 0.0f, 0.0f), Vector(0.0f, 0.0f, 1.0f));
  // The limits are 0.25 and 8, which a float holds exactly, so the stored doubles can be compared
  // for equality.
  context->setRay(3.0, 4.0, ray, 0.5f, 0.25f, 8.0f, nullptr, KUtils::Color(1.0f, 1.0f, 1.0f));
  EXPECT_EQ(context->rayMin, 0.25);
  EXPECT_EQ(context->rayMax, 8.0);
  EXPECT_EQ(context->sampleX, 3.0);
  // The parent fields had 4 here, so 0 shows that setting a ray also cleared the shading state.
  EXPECT_EQ(context->mtlNum, 0);
  EXPECT_EQ(context->getEnvironmentOverride(nullptr), nullptr);
}

// One field mask and the pixel expected for the same sample position.
struct ScreenCoordCase {
  const char* name;
  int fieldMask;
  IPoint2 expected;
};

class ScreenCoordTest : public RayContextTest, public ::testing::WithParamInterface<ScreenCoordCase> {};

TEST_P(ScreenCoordTest, PixelOfTheSample) {
  // Mask 3 stands for both fields together, 1 and 2 for a single one.
  frame.fieldMask = GetParam().fieldMask;
  // Fractions are cut off, not rounded: 10.7 gives column 10. Row 3.2 gives 3 in a whole frame and
  // 6 in a single field.
  context->sampleX = 10.7;
  context->sampleY = 3.2;
  // Both fields answer row 6; the second is not moved down by one.
  EXPECT_EQ(context->ScreenCoord(), GetParam().expected);
}

// A single field has half the rows; its row y is row 2y of the frame.
INSTANTIATE_TEST_SUITE_P(Frames, ScreenCoordTest,
                         ::testing::Values(ScreenCoordCase{"WholeFrame", 3, IPoint2(10, 3)},
                                           ScreenCoordCase{"FirstField", 1, IPoint2(10, 6)},
                                           ScreenCoordCase{"SecondField", 2, IPoint2(10, 6)}),
                         [](const auto& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace drivertest
