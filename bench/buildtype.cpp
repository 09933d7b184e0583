// Every benchmark program heads its report with the build type it was compiled with, so that
// figures from a build without optimisation are not taken for release ones.
#include <benchmark/benchmark.h>

namespace {

const bool buildTypeReported = [] {
  benchmark::AddCustomContext("kelo_build_type", KELO_BUILD_TYPE);
  return true;
}();

}  // namespace
