// The processor's identification from a scripted processor: vendors, the Intel and AMD model
// names with their cache classes, the count words, and the clock measured once.
#include "renderer/processorinfo.h"
#include "scriptedprobe.h"

#include <gtest/gtest.h>

namespace {

using rendertest::ScriptedProbe;

struct CpuCase {
  const char* vendor;
  unsigned signature;
  unsigned char descriptor;
  int count;
  const char* text;
};

class ProcessorText : public ::testing::TestWithParam<CpuCase> {};

TEST_P(ProcessorText, NamesVendorCountAndModel) {
  const CpuCase& c = GetParam();
  ScriptedProbe probe;
  probe.vendor = c.vendor;
  probe.signature = c.signature;
  probe.descriptor = c.descriptor;
  probe.count = c.count;
  EXPECT_EQ(processorText(probe), c.text);
}

unsigned sig(int type, int family, int model, int stepping = 1) {
  return ScriptedProbe::signatureOf(type, family, model, stepping);
}

INSTANTIATE_TEST_SUITE_P(
    Identification, ProcessorText,
    ::testing::Values(
        // Keys with one name; a cache of 0 KB adds no size.
        CpuCase{"GenuineIntel", sig(0, 5, 2), 0x40, 1, "INTEL/Pentium"},
        CpuCase{"GenuineIntel", sig(0, 5, 4), 0x41, 1, "INTEL/Pentium MMX/128KB"},
        CpuCase{"GenuineIntel", sig(0, 6, 1), 0x40, 1, "INTEL/PPro"},
        CpuCase{"GenuineIntel", sig(0, 6, 3), 0x40, 1, "INTEL/P2(M3)"},
        CpuCase{"GenuineIntel", sig(0, 6, 6), 0x40, 1, "INTEL/Celeron-M6"},
        CpuCase{"GenuineIntel", sig(0, 6, 10), 0x40, 1, "INTEL/P3Xeon(MA)"},
        CpuCase{"GenuineIntel", sig(0, 6, 11), 0x40, 1, "INTEL/P3Xeon(MB)"},
        CpuCase{"GenuineIntel", sig(1, 5, 4), 0x40, 1, "INTEL/Pentium OverDrive MMX"},
        CpuCase{"GenuineIntel", sig(1, 6, 3), 0x40, 1, "INTEL/P2/OverDrive"},
        // Keys named by cache class: 0 KB, up to 1023 KB, 1024 KB and more.
        CpuCase{"GenuineIntel", sig(0, 6, 5), 0x40, 1, "INTEL/Celeron(M5)"},
        CpuCase{"GenuineIntel", sig(0, 6, 5), 0x7A, 1, "INTEL/P2(M5)/256KB"},
        CpuCase{"GenuineIntel", sig(0, 6, 5), 0x84, 1, "INTEL/P2Xeon(M5)/1024KB"},
        CpuCase{"GenuineIntel", sig(0, 6, 7), 0x40, 1, "INTEL/P3(M7),P3Xeon(M7)"},
        CpuCase{"GenuineIntel", sig(0, 6, 7), 0x22, 1, "INTEL/P3(M7)/512KB"},
        CpuCase{"GenuineIntel", sig(0, 6, 7), 0x25, 1, "INTEL/P3Xeon(M7)/2048KB"},
        CpuCase{"GenuineIntel", sig(0, 6, 8), 0x40, 1, "INTEL/Celeron(M8)"},
        CpuCase{"GenuineIntel", sig(0, 6, 8), 0x79, 1, "INTEL/P3(M8)/128KB"},
        CpuCase{"GenuineIntel", sig(0, 6, 8), 0x45, 1, "INTEL/P3Xeon(M8)/2048KB"},
        // An unknown descriptor counts as the middle class and adds no size.
        CpuCase{"GenuineIntel", sig(0, 6, 5), 0x99, 1, "INTEL/P2(M5)"},
        // Family 15, models 0 to 3.
        CpuCase{"GenuineIntel", sig(0, 15, 0), 0x29, 1, "INTEL/IntelXeon/4096KB"},
        CpuCase{"GenuineIntel", sig(0, 15, 3), 0x7B, 1, "INTEL/P4/512KB"},
        CpuCase{"GenuineIntel", sig(0, 15, 2), 0x40, 1, "INTEL/P4"},
        CpuCase{"GenuineIntel", sig(0, 15, 4), 0x40, 1, "INTEL/Model:4,Family:15,Stepping:1,Cache:0"},
        // Any other key is named by the description, the cache size appended.
        CpuCase{"GenuineIntel", sig(0, 6, 15, 11), 0x45, 1, "INTEL/Model:15,Family:6,Stepping:11,Cache:2048/2048KB"},
        // AMD: no type, no cache.
        CpuCase{"AuthenticAMD", sig(0, 6, 3), 0x45, 1, "AMD/Duron"},
        CpuCase{"AuthenticAMD", sig(1, 6, 6), 0x45, 1, "AMD/Athlon"},
        CpuCase{"AuthenticAMD", sig(0, 15, 12), 0x45, 1, "AMD/Model:12"},
        CpuCase{"CyrixInstead", sig(0, 6, 6), 0x45, 1, "UNKNOWN/"},
        // Count words for 2, 4 and 8 processors only.
        CpuCase{"GenuineIntel", sig(0, 15, 2), 0x40, 2, "INTEL/DualP4"},
        CpuCase{"GenuineIntel", sig(0, 15, 2), 0x40, 3, "INTEL/P4"},
        CpuCase{"GenuineIntel", sig(0, 15, 2), 0x40, 4, "INTEL/QuadP4"},
        CpuCase{"AuthenticAMD", sig(0, 6, 6), 0x40, 8, "AMD/OctaAthlon"},
        CpuCase{"CyrixInstead", sig(0, 6, 6), 0x40, 16, "UNKNOWN/"}));

TEST(ProcessorIdentity, SignatureFieldsAndDescription) {
  ScriptedProbe probe;
  probe.signature = ScriptedProbe::signatureOf(2, 6, 8, 10);
  probe.descriptor = 0x43;
  ProcessorIdentity id = identifyProcessor(probe);
  EXPECT_TRUE(id.present);
  EXPECT_EQ(id.vendor, "GenuineIntel");
  EXPECT_EQ(id.type, 2);
  EXPECT_EQ(id.family, 6);
  EXPECT_EQ(id.model, 8);
  EXPECT_EQ(id.stepping, 10);
  EXPECT_EQ(id.cacheKB, 512);
  EXPECT_EQ(id.description, "Model:8,Family:6,Stepping:10,Cache:512");

  probe.vendor = "AuthenticAMD";
  id = identifyProcessor(probe);
  EXPECT_EQ(id.type, 0);
  EXPECT_EQ(id.description, "Model:8,Family:6,Stepping:10");

  // A processor without leaf 2 reports no cache.
  probe.vendor = "GenuineIntel";
  probe.maxLeaf = 1;
  id = identifyProcessor(probe);
  EXPECT_EQ(id.cacheKB, 0);
  EXPECT_EQ(id.description, "Model:8,Family:6,Stepping:10,Cache:0");
}

TEST(ProcessorIdentity, NoInstructionGivesNoText) {
  ScriptedProbe probe;
  probe.present = false;
  probe.count = 4;
  EXPECT_FALSE(identifyProcessor(probe).present);
  EXPECT_EQ(processorText(probe), "");
}

TEST(ProcessorClock, MeasuresOnceOverOneSecondThenAnswersTheKeptValue) {
  ScriptedProbe probe;
  rendertest::UsedProbe used(probe);
  const int sleepsBefore = ScriptedProbe::sleeps;
  EXPECT_EQ(getCpuMHz(), 2400);
  EXPECT_EQ(getCpuMHz(), 2400);
  // Every probe of this program is scripted, so the one measurement of the process is one of
  // theirs: at most this one, and never a second.
  EXPECT_EQ(ScriptedProbe::sleeps, 1);
  EXPECT_LE(ScriptedProbe::sleeps - sleepsBefore, 1);
}

}  // namespace
