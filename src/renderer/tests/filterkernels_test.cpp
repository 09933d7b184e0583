// The filter kernels' values and their answers as host filter kernels, also as the host finds
// them in quilmar's class table.
#include "renderer/filterkernels.h"

#include "host/classdesc.h"
#include "host/coreinterface.h"
#include "host/dlldir.h"

#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <memory>
#include <ostream>
#include <string>

namespace {

using Factory = std::function<std::unique_ptr<KeloFilter>()>;

// The case tables hold factories instead of filters, so each use gets a fresh kernel at its
// default size and parameters.
template <class Filter>
Factory make() {
  return [] { return std::make_unique<Filter>(); };
}

// The argument must not be zero, where this would be 0 / 0; the centre cases below state their
// value directly instead.
double sinc(double a) { return std::sin(a) / a; }

constexpr double pi = 3.14159265358979323846;
constexpr double third = 1.0 / 3.0;

// The label becomes part of the test's name, so it must be unique and made of letters and digits.
// Points off the axes check that only the distance counts: (0.3, 0.4) lies at 0.5, (0.75, 1.0) at
// 1.25 and (1.2, 1.6) at 2.
struct KernelCase {
  const char* label;
  Factory factory;
  double x, y;
  double expected;
};

// GoogleTest prints a failing parameter through this operator; without it the case would appear as
// raw bytes.
std::ostream& operator<<(std::ostream& out, const KernelCase& c) { return out << c.label; }

class KernelValue : public ::testing::TestWithParam<KernelCase> {};

// Expected values from the kernels' formulas at their default sizes: Lanczos r = 1, Sinc r = 1.5,
// Mitchell-Netravali r = 2 with B = C = 1/3, where t = 2 rho / r gives 7t^3 - 12t^2 + 16/3 below
// t = 1 and -7/3 t^3 + 12t^2 - 20t + 32/3 above.
const KernelCase kernelCases[] = {
    {"LanczosCentre", make<KeloLanczosFilter>(), 0.0, 0.0, 1.0},
    {"LanczosHalfRadius", make<KeloLanczosFilter>(), 0.5, 0.0, sinc(pi / 2)},
    {"LanczosIsRadial", make<KeloLanczosFilter>(), 0.3, 0.4, sinc(pi / 2)},
    {"LanczosAtRadius", make<KeloLanczosFilter>(), 0.0, 1.0, 0.0},
    {"SincCentre", make<KeloSincFilter>(), 0.0, 0.0, 1.0},
    {"SincHalf", make<KeloSincFilter>(), 0.5, 0.0, sinc(pi / 2) * sinc(pi / 3)},
    {"SincOuterLobe", make<KeloSincFilter>(), 0.75, 1.0, sinc(1.25 * pi) * sinc(1.25 * pi / 1.5)},
    {"SincAtRadius", make<KeloSincFilter>(), 1.5, 0.0, 0.0},
    {"MitNetCentre", make<KeloMitNetFilter>(), 0.0, 0.0, 6.0 - 2.0 * third},
    {"MitNetInner", make<KeloMitNetFilter>(), 0.5, 0.0, 7.0 * 0.125 - 12.0 * 0.25 + 16.0 / 3.0},
    {"MitNetJoint", make<KeloMitNetFilter>(), 0.0, 1.0, third},
    {"MitNetOuterLobe", make<KeloMitNetFilter>(), 1.5, 0.0, -7.0 / 3.0 * 3.375 + 12.0 * 2.25 - 30.0 + 32.0 / 3.0},
    {"MitNetAtRadius", make<KeloMitNetFilter>(), 1.2, 1.6, 0.0},
};

INSTANTIATE_TEST_SUITE_P(Kernels, KernelValue, ::testing::ValuesIn(kernelCases),
                         [](const auto& info) { return std::string(info.param.label); });

TEST_P(KernelValue, MatchesTheFormula) {
  std::unique_ptr<KeloFilter> filter = GetParam().factory();
  // The comparison allows for rounding: Mitchell-Netravali, for one, holds B and C as the float
  // nearest to 1/3, while the expected values are computed in double.
  EXPECT_NEAR(filter->KernelFn(GetParam().x, GetParam().y), GetParam().expected, 2e-6);
}

TEST(FilterKernels, AreExactlyZeroBeyondTheirRadius) {
  KeloLanczosFilter lanczos;
  KeloSincFilter sincFilter;
  KeloMitNetFilter mitNet;
  EXPECT_EQ(lanczos.KernelFn(1.0001), 0.0);
  // Both coordinates are inside the radius of 1, but the distance is not: 0.64 + 0.3721 = 1.0121.
  EXPECT_EQ(lanczos.KernelFn(0.8, 0.61), 0.0);
  EXPECT_EQ(sincFilter.KernelFn(1.5001), 0.0);
  EXPECT_EQ(mitNet.KernelFn(0.0, 2.0001), 0.0);
  // A negative coordinate counts by its distance, here 3 against a radius of 2.
  EXPECT_EQ(mitNet.KernelFn(-3.0, 0.0), 0.0);
}

// The kernel is sinc(pi rho) * sinc(pi rho / 1.5). Between 1 and 1.5 the first factor is negative
// while the second is still positive, so the product is negative; below 1 both are positive.
TEST(FilterKernels, SincOfSizeOneAndAHalfIsNegativeBeyondOnePixel) {
  KeloSincFilter filter;
  for (double rho : {1.05, 1.2, 1.35, 1.49}) EXPECT_LT(filter.KernelFn(rho), 0.0) << rho;
  for (double rho : {0.2, 0.6, 0.95}) EXPECT_GT(filter.KernelFn(rho), 0.0) << rho;
}

// What a kernel at its default settings answers to the host. The parameter count also selects the
// rows for the test of kernels without parameters.
struct HostAnswers {
  const char* name;
  Factory factory;
  Class_ID classId;
  double size;
  long support;
  bool variableSize;
  const char* comment;
  long parameters;
};

// The order matters: the class table test pairs the first two rows with quilmar's entries 12 and
// 13, so a new kernel must not be put before or between them.
const HostAnswers hostAnswers[] = {
    {"KeloLanczosFilter", make<KeloLanczosFilter>(), Class_ID(0x71605479, 0x6adf0691), 1.0, 1, true,
     "Kelo implementation of the Lanczos filter.", 0},
    {"KeloSincFilter", make<KeloSincFilter>(), Class_ID(0x78eb498e, 0x406e1fa0), 1.5, 1, true,
     "Kelo implementation of the Sinc filter.", 0},
    {"KeloMitNetFilter", make<KeloMitNetFilter>(), Class_ID(0x6c3a4bbc, 0x08733347), 2.0, 2, false,
     "Kelo implementation of the Mitchell-Netravali filter.", 2},
};

TEST(FilterKernels, AnswerTheHostsQueries) {
  for (const HostAnswers& expected : hostAnswers) {
    std::unique_ptr<KeloFilter> filter = expected.factory();
    std::string name;
    filter->GetClassName(name);
    EXPECT_EQ(name, expected.name);
    EXPECT_EQ(filter->ClassID(), expected.classId) << expected.name;
    EXPECT_EQ(filter->SuperClassID(), 0x10a0u) << expected.name;
    // Starting from -1 shows that GetKernelSz writes both values, including the zero height of a
    // radial kernel.
    double x = -1.0, y = -1.0;
    filter->GetKernelSz(x, y);
    EXPECT_EQ(x, expected.size) << expected.name;
    EXPECT_EQ(y, 0.0) << expected.name;
    EXPECT_EQ(filter->KernelSupport(), expected.support) << expected.name;
    EXPECT_EQ(filter->KernelSupportY(), expected.support) << expected.name;
    EXPECT_FALSE(filter->Is2DKernel()) << expected.name;
    EXPECT_EQ(filter->IsVariableSz(), expected.variableSize) << expected.name;
    EXPECT_FALSE(filter->IsNormalized()) << expected.name;
    EXPECT_TRUE(filter->HasNegativeLobes()) << expected.name;
    EXPECT_STREQ(filter->GetDefaultComment(), expected.comment);
    EXPECT_EQ(filter->GetNFilterParams(), expected.parameters) << expected.name;
    // The indices run from -1 to 2 to include ones outside every kernel's parameters; the maximum
    // is 1 for them too.
    for (long i = -1; i < 3; i++) EXPECT_EQ(filter->GetFilterParamMax(i), 1.0) << expected.name << " " << i;
  }
}

TEST(FilterKernels, LanczosAndSincTakeNoParameters) {
  for (const HostAnswers& expected : hostAnswers)
    if (expected.parameters == 0) {
      std::unique_ptr<KeloFilter> filter = expected.factory();
      // The value written here must not show up in any of the reads that follow.
      filter->SetFilterParam(0, 0.75);
      for (long i = -1; i < 3; i++) {
        EXPECT_STREQ(filter->GetFilterParamName(i), "") << expected.name;
        EXPECT_EQ(filter->GetFilterParam(i), 0.0) << expected.name;
      }
    }
}

TEST(FilterKernels, MitchellNetravaliShowsBlurAndRingingButKeepsThem) {
  KeloMitNetFilter filter;
  EXPECT_STREQ(filter.GetFilterParamName(0), "Blur:");
  EXPECT_STREQ(filter.GetFilterParamName(1), "Ringing:");
  EXPECT_STREQ(filter.GetFilterParamName(2), "");
  EXPECT_STREQ(filter.GetFilterParamName(-1), "");
  // Both values differ from the default 1/3, so a kernel that accepted them would fail the reads
  // below.
  filter.SetFilterParam(0, 0.0);
  filter.SetFilterParam(1, 0.5);
  // The parameter is kept as a float, so the exact comparison is with that float widened to
  // double, not with 1.0 / 3.0.
  EXPECT_EQ(filter.GetFilterParam(0), static_cast<double>(0.33333334f));
  EXPECT_EQ(filter.GetFilterParam(1), static_cast<double>(0.33333334f));
  EXPECT_EQ(filter.GetFilterParam(2), 0.0);
  // The centre value is 6 - 2B, about 5.333 for B = 1/3. Had the blur of 0 been taken, it would be
  // 6.
  EXPECT_NEAR(filter.KernelFn(0.0), 6.0 - 2.0 * third, 1e-6);
}

TEST(FilterKernels, SizeIsTheRadiusAndSupportItsWholePixels) {
  KeloLanczosFilter filter;
  // The second size is ignored, and the support drops the fraction: 2.5 gives 2.
  filter.SetKernelSz(2.5, 7.0);
  double x, y;
  filter.GetKernelSz(x, y);
  EXPECT_EQ(x, 2.5);
  EXPECT_EQ(y, 0.0);
  EXPECT_EQ(filter.KernelSupport(), 2);
  EXPECT_EQ(filter.KernelSupportY(), 2);
  // The kernel stretches with its radius: 1.25 is half of 2.5 and gives the value that 0.5 gives
  // at radius 1.
  EXPECT_NEAR(filter.KernelFn(1.25), sinc(pi / 2), 2e-6);
  // At the radius itself a rounding remainder is allowed; just beyond it the result must be
  // exactly zero.
  EXPECT_NEAR(filter.KernelFn(2.5), 0.0, 1e-6);
  EXPECT_EQ(filter.KernelFn(2.5001), 0.0);
}

// The host finds the two registered kernels in quilmar's class table once it has loaded the
// module; Mitchell-Netravali is not offered.
class QuilmarFilterClasses : public ::testing::Test {
protected:
  DllDir& dlls() { return GetCOREInterface()->GetDllDir(); }
  // A failed assertion here makes GoogleTest skip the test body, so the tests can rely on the
  // module being loaded.
  void SetUp() override {
    ASSERT_TRUE(dlls().LoadDll((std::string(KELO_TEST_PLUGIN_DIR) + "/libquilmar.so").c_str()));
  }
  void TearDown() override { dlls().UnloadAllDlls(); }
};

TEST_F(QuilmarFilterClasses, AreListedAndCreateKernelsOfTheirClass) {
  // The module loaded last stands at the end of the directory, whatever was there before it.
  const DllDesc& quilmar = dlls()[dlls().Count() - 1];
  EXPECT_STREQ(quilmar[12]->ClassName(), "KeloLanczosFilter");
  EXPECT_STREQ(quilmar[13]->ClassName(), "KeloSincFilter");

  ClassDirectory& directory = dlls().ClassDir();
  EXPECT_EQ(directory.FindClass(0x10a0, Class_ID(0x6c3a4bbc, 0x08733347)), nullptr);
  SubClassList* kernels = directory.GetClassList(0x10a0);
  ASSERT_NE(kernels, nullptr);
  EXPECT_EQ(kernels->Count(ACC_PUBLIC), 2);
  for (int i = 0; i < 2; i++) {
    const HostAnswers& expected = hostAnswers[i];
    ClassDesc2* descriptor = directory.FindClass(0x10a0, expected.classId);
    ASSERT_NE(descriptor, nullptr) << expected.name;
    // The lookup must return the very descriptor in the module's table, so the pointers are
    // compared.
    EXPECT_EQ(descriptor, quilmar[12 + i]);
    auto* filter = static_cast<FilterKernel*>(descriptor->Create(FALSE));
    ASSERT_NE(filter, nullptr) << expected.name;
    EXPECT_EQ(filter->ClassID(), descriptor->ClassID());
    EXPECT_EQ(filter->SuperClassID(), descriptor->SuperClassID());
    double x, y;
    filter->GetKernelSz(x, y);
    EXPECT_EQ(x, expected.size);
    // A centre value of 1 holds for the two kernels this loop visits; Mitchell-Netravali would
    // give 16/3.
    EXPECT_NEAR(filter->KernelFn(0.0), 1.0, 1e-6);
    EXPECT_STREQ(filter->GetDefaultComment(), expected.comment);
    // The filter has to go before TearDown unloads the module that created it.
    filter->DeleteThis();
  }
}

}  // namespace
