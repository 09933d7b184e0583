// What the renderer's tests share: the drive root in a fresh folder for the whole run (the log
// file lives there), a filter kernel whose size and parameters the tests read back, class
// descriptors that offer it to the host, and the lines of the log file.
#pragma once

#include "host/bitmap.h"
#include "host/classdesc.h"
#include "host/filterkernel.h"

#include <memory>
#include <string>
#include <vector>

namespace rendertest {

// A kernel that keeps what it is given: its two sizes and two parameters.
class TestKernel : public FilterKernel {
public:
  explicit TestKernel(bool twoD = false) : twoD(twoD) {}

  Class_ID ClassID() override { return Class_ID(0x7e57, twoD ? 2 : 1); }
  double KernelFn(double, double) override { return 1.0; }
  long KernelSupport() override { return 1; }
  long KernelSupportY() override { return 1; }
  bool Is2DKernel() override { return twoD; }
  bool IsVariableSz() override { return true; }
  void SetKernelSz(double x, double y) override {
    sizeX = x;
    sizeY = y;
  }
  void GetKernelSz(double& x, double& y) override {
    x = sizeX;
    y = sizeY;
  }
  bool IsNormalized() override { return true; }
  bool HasNegativeLobes() override { return false; }
  const char* GetDefaultComment() override { return "test kernel"; }
  long GetNFilterParams() override { return 2; }
  const char* GetFilterParamName(long) override { return "parameter"; }
  double GetFilterParamMax(long) override { return 10.0; }
  double GetFilterParam(long index) override { return params[index]; }
  void SetFilterParam(long index, double value) override { params[index] = value; }
  ReferenceTarget* Clone(RemapDir& remap) override {
    auto* copy = new TestKernel(twoD);
    copy->sizeX = sizeX;
    copy->sizeY = sizeY;
    copy->params[0] = params[0];
    copy->params[1] = params[1];
    BaseClone(this, copy, remap);
    return copy;
  }

  bool twoD;
  double sizeX = 0.75, sizeY = 0.25;
  double params[2] = {0.125, 0.375};
};

// Offers TestKernel to the host as a filter-kernel class, public or not.
class TestKernelDesc : public ClassDesc2 {
public:
  TestKernelDesc(bool isPublic, bool twoD) : isPublic(isPublic), twoD(twoD) {}
  int IsPublic() override { return isPublic; }
  void* Create(BOOL) override { return new TestKernel(twoD); }
  const char* ClassName() override { return twoD ? "TestKernel2D" : "TestKernel"; }
  SClass_ID SuperClassID() override { return FILTER_KERNEL_CLASS_ID; }
  Class_ID ClassID() override { return Class_ID(0x7e57, twoD ? 2 : 1); }
  const char* Category() override { return ""; }

private:
  bool isPublic;
  bool twoD;
};

// Adds descriptors to the host's class directory, as a module of their own, until destroyed.
class RegisteredKernels {
public:
  explicit RegisteredKernels(std::vector<ClassDesc2*> descs);
  ~RegisteredKernels();
};

struct BitmapDeleter {
  void operator()(Bitmap* bitmap) const { bitmap->DeleteThis(); }
};
using BitmapPtr = std::unique_ptr<Bitmap, BitmapDeleter>;

// A new bitmap of the host, width x height, of a BMM_ type.
BitmapPtr newBitmap(int width, int height, int type = BMM_FLOAT_RGBA_32);
// The same with every pixel at fill.
BitmapPtr filledBitmap(int width, int height, int type, BMM_Color_fl fill);

// The lines of the module's log file ("c:/kelolog.txt" under the test's drive root), each
// without its time stamp; empty lines left out.
std::vector<std::string> logLines();

// A file's bytes (empty when it cannot be read), and a file made to hold exactly text.
std::string readText(const std::string& path);
void writeText(const std::string& path, const std::string& text);

}  // namespace rendertest
