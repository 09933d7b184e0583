#include "foundation/rand48.h"

#include <gtest/gtest.h>

namespace {

// The draws of an independent big-integer evaluation of the step (seeding makes one step whose
// value is not drawn): y = x * 0x5DEECE66D + 11 (64-bit),
// plus bits 8 to 39 of sin(y >> 16), kept to 48 bits; a draw is the state's top 30 bits over 2^30.
TEST(Rand48, DrawsOfKnownSeeds) {
  struct Case {
    int32_t seed;
    double draws[3];
  };
  const Case cases[] = {
      {0, {0.0009974585846066475, 0.9924301393330097, 0.09135433938354254}},
      {-1, {0.38059866428375244, 0.644018922932446, 0.8536025071516633}},
      {12345, {0.9106990220025182, 0.4502545725554228, 0.5417368030175567}},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.seed);
    Rand48 random(c.seed);
    for (double want : c.draws) EXPECT_EQ(random.next(), want);
  }
}

TEST(Rand48, DrawsStayInTheUnitInterval) {
  Rand48 random(84903249);
  double sum = 0.0;
  for (int i = 0; i < 100000; i++) {
    const double r = random.next();
    ASSERT_GE(r, 0.0);
    ASSERT_LT(r, 1.0);
    sum += r;
  }
  EXPECT_NEAR(sum / 100000.0, 0.5, 0.01);
}

}  // namespace
