// A processor as a test scripts it: vendor, signature, leaf-2 descriptor byte, processor count,
// and a clock of 2400 MHz whose one-second sleep returns at once.
#pragma once

#include "renderer/processorinfo.h"

#include <algorithm>
#include <cstring>
#include <string>

namespace rendertest {

class ScriptedProbe : public ProcessorProbe {
public:
  static constexpr uint64_t ticksPerMillisecond = 2400000;

  bool hasIdentification() override { return present; }
  void identify(unsigned leaf, unsigned registers[4]) override {
    registers[0] = registers[1] = registers[2] = registers[3] = 0;
    if (leaf == 0) {
      char text[12] = {};
      std::memcpy(text, vendor.data(), std::min<size_t>(vendor.size(), sizeof text));
      registers[0] = maxLeaf;
      std::memcpy(&registers[1], text, 4);
      std::memcpy(&registers[3], text + 4, 4);
      std::memcpy(&registers[2], text + 8, 4);
    } else if (leaf == 1) {
      registers[0] = signature;
    } else if (leaf == 2) {
      registers[0] = 0x01;
      registers[3] = 0x00ABCD00u | descriptor;
    }
  }
  uint64_t readTimeStamp() override { return stamp; }
  void sleep(unsigned milliseconds) override {
    sleeps++;
    stamp += ticksPerMillisecond * milliseconds;
  }
  int processorCount() override { return count; }

  // Leaf 1's EAX for the fields.
  static unsigned signatureOf(int type, int family, int model, int stepping) {
    return static_cast<unsigned>(type << 12 | family << 8 | model << 4 | stepping);
  }

  bool present = true;
  std::string vendor = "GenuineIntel";
  unsigned maxLeaf = 2;
  unsigned signature = 0;
  unsigned char descriptor = 0x40;
  int count = 1;
  uint64_t stamp = 123456789;
  // Sleeps of every scripted probe of the process.
  static inline int sleeps = 0;
};

// Makes probe the one in use while it lives.
class UsedProbe {
public:
  explicit UsedProbe(ProcessorProbe& probe) { setProcessorProbe(&probe); }
  ~UsedProbe() { setProcessorProbe(nullptr); }
  UsedProbe(const UsedProbe&) = delete;
  UsedProbe& operator=(const UsedProbe&) = delete;
};

}  // namespace rendertest
