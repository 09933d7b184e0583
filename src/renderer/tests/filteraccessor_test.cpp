// The image sampler's filter size and parameters read and write the renderer's filter kernel.
#include "renderer/filteraccessor.h"

#include "host/paramblock.h"
#include "renderer/krender.h"
#include "renderer/krendermodule.h"
#include "rendertestsupport.h"

#include <gtest/gtest.h>

namespace {

using rendertest::TestKernel;

// Each test gets its own renderer, made through the class descriptor. Values go in and out through
// the image sampler's parameter block, while the kernel behind it is checked directly through the
// pointer that useKernel returns.
class FilterAccessorTest : public ::testing::Test {
protected:
  void TearDown() override { renderer->DeleteThis(); }

  // Gives the renderer a kernel with sizes 0.75 and 0.25 and parameters 0.125 and 0.375.
  TestKernel* useKernel(bool twoD) {
    auto* kernel = new TestKernel(twoD);
    renderer->ReplaceReference(KRender::filterKernelRef, kernel);
    // The test keeps this pointer only to inspect the kernel; it does not delete it.
    return kernel;
  }
  float get(ParamID id) { return sampler()->GetFloat(id); }
  void set(ParamID id, float value) { sampler()->SetValue(id, 0, value); }
  IParamBlock2* sampler() { return renderer->getBlock(imageSamplerBlockId); }

  KRender* renderer = static_cast<KRender*>(GetKRenderDesc()->Create(FALSE));
};

TEST_F(FilterAccessorTest, AOneDimensionalKernelShowsItsSizeAndTwoParameters) {
  TestKernel* kernel = useKernel(false);
  // The shown size is twice the kernel's sizeX: 0.75 reads as 1.5, and writing 3 below stores 1.5.
  EXPECT_EQ(get(settings::filter_size), 1.5f);
  EXPECT_EQ(get(settings::filter_paramA), 0.125f);
  EXPECT_EQ(get(settings::filter_paramB), 0.375f);
  // A one-dimensional kernel has nothing behind the third parameter, so it reads zero.
  EXPECT_EQ(get(settings::filter_paramC), 0.0f);

  set(settings::filter_size, 3.0f);
  set(settings::filter_paramA, 2.0f);
  set(settings::filter_paramB, 4.0f);
  set(settings::filter_paramC, 8.0f);
  EXPECT_EQ(kernel->sizeX, 1.5);
  // The height keeps its initial 0.25, because none of the four settings reaches it in a
  // one-dimensional kernel.
  EXPECT_EQ(kernel->sizeY, 0.25);
  EXPECT_EQ(kernel->params[0], 2.0);
  EXPECT_EQ(kernel->params[1], 4.0);
}

TEST_F(FilterAccessorTest, ATwoDimensionalKernelShowsBothSizesAndTwoParameters) {
  TestKernel* kernel = useKernel(true);
  EXPECT_EQ(get(settings::filter_size), 1.5f);
  // With two dimensions paramA becomes the doubled height, 2 * 0.25, and the kernel's two
  // parameters move on to paramB and paramC.
  EXPECT_EQ(get(settings::filter_paramA), 0.5f);
  EXPECT_EQ(get(settings::filter_paramB), 0.125f);
  EXPECT_EQ(get(settings::filter_paramC), 0.375f);

  set(settings::filter_size, 3.0f);
  set(settings::filter_paramA, 5.0f);
  set(settings::filter_paramB, 4.0f);
  set(settings::filter_paramC, 8.0f);
  EXPECT_EQ(kernel->sizeX, 1.5);
  EXPECT_EQ(kernel->sizeY, 2.5);
  EXPECT_EQ(kernel->params[0], 4.0);
  EXPECT_EQ(kernel->params[1], 8.0);
}

TEST_F(FilterAccessorTest, WithoutAKernelEveryValueReadsZero) {
  renderer->ReplaceReference(KRender::filterKernelRef, nullptr);
  for (ParamID id : {settings::filter_size, settings::filter_paramA, settings::filter_paramB,
                     settings::filter_paramC}) {
    set(id, 7.0f);
    // The 7 written just before is dropped rather than remembered.
    EXPECT_EQ(get(id), 0.0f) << id;
  }
}

TEST_F(FilterAccessorTest, AValueHoldsForTheInstantAskedFor) {
  useKernel(false);
  float value = 0.0f;
  Interval valid = FOREVER;
  ASSERT_TRUE(sampler()->GetValue(settings::filter_size, 320, value, valid));
  // The interval came in as FOREVER and must be narrowed to the single time 320.
  EXPECT_EQ(valid.Start(), 320);
  EXPECT_EQ(valid.End(), 320);
}

TEST(FilterAccessor, LeavesOwnersOfOtherClassesAlone) {
  FilterAccessor accessor;
  PB2Value value;
  value.f = 9.0f;
  Interval valid = FOREVER;
  TestKernel other;
  accessor.Get(value, &other, settings::filter_size, 0, 0, valid);
  EXPECT_EQ(value.f, 9.0f);
  // An owner that is not the renderer leaves both the value and the interval as they came in.
  EXPECT_TRUE(valid.IsInfinite());
  accessor.Get(value, nullptr, settings::filter_size, 0, 0, valid);
  EXPECT_EQ(value.f, 9.0f);
  // There is no result to compare here: the call only has to return with a null owner.
  accessor.Set(value, nullptr, settings::filter_size, 0, 0);
}

}  // namespace
