/*
 * Describes the processor and measures its clock through a replaceable ProcessorProbe.
 * identifyProcessor reads CPUID leaves 0, 1 and 2 in turn, each only up to the highest leaf
 * reported, and builds the vendor, signature, cache size and model name from them; processorText
 * shortens that to one line. getCpuMHz counts time stamp ticks over a one-second sleep and keeps
 * the result for the life of the process.
 */
#include "renderer/processorinfo.h"

#include "foundation/winthreadmanager.h"

#include <windows.h>

#if defined(__x86_64__) || defined(__i386__)
#include <cpuid.h>
#include <x86intrin.h>
#endif

#include <atomic>
#include <cstring>
#include <mutex>

namespace {

class MachineProbe : public ProcessorProbe {
public:
  bool hasIdentification() override {
#if defined(__x86_64__) || defined(__i386__)
    return __get_cpuid_max(0, nullptr) != 0;
#else
    return false;
#endif
  }
  void identify(unsigned leaf, unsigned registers[4]) override {
    // On other architectures the registers stay zero.
    registers[0] = registers[1] = registers[2] = registers[3] = 0;
#if defined(__x86_64__) || defined(__i386__)
    // Fills the array in the order EAX, EBX, ECX, EDX, which identifyProcessor depends on.
    __cpuid(leaf, registers[0], registers[1], registers[2], registers[3]);
#else
    (void)leaf;
#endif
  }
  uint64_t readTimeStamp() override {
#if defined(__x86_64__) || defined(__i386__)
    return __rdtsc();
#else
    return 0;
#endif
  }
  void sleep(unsigned milliseconds) override { Sleep(milliseconds); }
  int processorCount() override { return getNumProcessors(); }
};

MachineProbe machineProbe;
// Null selects machineProbe. Only the pointer is held, so a probe set here must live as long as it
// may be used.
std::atomic<ProcessorProbe*> currentProbe{nullptr};

// Cache sizes in KB by the lowest descriptor byte of leaf 2.
struct CacheDescriptor {
  unsigned char code;
  int kb;
};
// A size of 0 is a known answer, no cache, unlike the -1 that cacheSize gives for a code not
// listed.
constexpr CacheDescriptor cacheDescriptors[] = {
    {0x40, 0},    {0x41, 128},  {0x79, 128},  {0x42, 256},  {0x7A, 256},  {0x82, 256},
    {0x22, 512},  {0x43, 512},  {0x7B, 512},  {0x83, 512},  {0x23, 1024}, {0x44, 1024},
    {0x7C, 1024}, {0x84, 1024}, {0x25, 2048}, {0x45, 2048}, {0x85, 2048}, {0x29, 4096},
};

// Intel model names by type x 256 + family x 16 + model; names[0] serves cache class 1,
// names[1] class 2 and names[2] class 3 (one name serves all).
struct IntelModel {
  // For example 101 is type 0, family 6, model 5 (6 x 16 + 5), and 340 is type 1, family 5, model
  // 4 (256 + 80 + 4).
  int key;
  const char* names[3];
};
constexpr IntelModel intelModels[] = {
    {82, {"Pentium", "Pentium", "Pentium"}},
    {84, {"Pentium MMX", "Pentium MMX", "Pentium MMX"}},
    {97, {"PPro", "PPro", "PPro"}},
    {99, {"P2(M3)", "P2(M3)", "P2(M3)"}},
    {101, {"Celeron(M5)", "P2(M5)", "P2Xeon(M5)"}},
    {102, {"Celeron-M6", "Celeron-M6", "Celeron-M6"}},
    {103, {"P3(M7),P3Xeon(M7)", "P3(M7)", "P3Xeon(M7)"}},
    {104, {"Celeron(M8)", "P3(M8)", "P3Xeon(M8)"}},
    {106, {"P3Xeon(MA)", "P3Xeon(MA)", "P3Xeon(MA)"}},
    {107, {"P3Xeon(MB)", "P3Xeon(MB)", "P3Xeon(MB)"}},
    {340, {"Pentium OverDrive MMX", "Pentium OverDrive MMX", "Pentium OverDrive MMX"}},
    {355, {"P2/OverDrive", "P2/OverDrive", "P2/OverDrive"}},
};

int cacheSize(unsigned char code) {
  for (const CacheDescriptor& descriptor : cacheDescriptors)
    if (descriptor.code == code) return descriptor.kb;
  return -1;
}

std::string signatureText(int model, int family, int stepping) {
  return "Model:" + std::to_string(model) + ",Family:" + std::to_string(family) +
         ",Stepping:" + std::to_string(stepping);
}

void nameIntel(ProcessorIdentity& id) {
  // An unknown size (-1) falls into class 2. With key 101, 0 KB gives "Celeron(M5)", 512 KB
  // "P2(M5)" and 2048 KB "P2Xeon(M5)".
  const int cacheClass = id.cacheKB == 0 ? 1 : id.cacheKB > 1023 ? 3 : 2;
  const int key = id.type * 256 + id.family * 16 + id.model;
  // Fallback for models not in the table, so the description must be complete before this call.
  id.modelName = id.description;
  for (const IntelModel& model : intelModels)
    if (model.key == key) id.modelName = model.names[cacheClass - 1];
  // Type 0, family 15, models 0 to 3 (15 x 16 = 240).
  if (key >= 240 && key <= 243) id.modelName = cacheClass == 3 ? "IntelXeon" : "P4";
  if (id.cacheKB > 0) id.modelName += "/" + std::to_string(id.cacheKB) + "KB";
}

}  // namespace

ProcessorProbe& processorProbe() {
  // Loaded once, so a concurrent reset to null cannot fall between the test and the use.
  ProcessorProbe* probe = currentProbe.load();
  return probe ? *probe : machineProbe;
}

void setProcessorProbe(ProcessorProbe* probe) { currentProbe.store(probe); }

ProcessorIdentity identifyProcessor(ProcessorProbe& probe) {
  ProcessorIdentity id;
  id.present = probe.hasIdentification();
  if (!id.present) return id;
  unsigned regs[4];
  probe.identify(0, regs);
  const unsigned maxLeaf = regs[0];
  char vendor[13] = {};
  // The vendor text lies in EBX, EDX, ECX, hence the order 1, 3, 2: "Genu", "ineI", "ntel". The
  // thirteenth byte stays zero as terminator.
  std::memcpy(vendor, &regs[1], 4);
  std::memcpy(vendor + 4, &regs[3], 4);
  std::memcpy(vendor + 8, &regs[2], 4);
  id.vendor = vendor;
  const bool intel = id.vendor == "GenuineIntel";
  const bool amd = id.vendor == "AuthenticAMD";
  id.shortName = intel ? "INTEL" : amd ? "AMD" : "UNKNOWN";
  if (!intel && !amd) {
    id.description = signatureText(0, 0, 0);
    return id;
  }
  if (maxLeaf >= 1) {
    probe.identify(1, regs);
    // A signature of 0x652 gives stepping 2, model 5, family 6 and type 0.
    id.stepping = static_cast<int>(regs[0] & 0xF);
    id.model = static_cast<int>((regs[0] >> 4) & 0xF);
    id.family = static_cast<int>((regs[0] >> 8) & 0xF);
    id.type = intel ? static_cast<int>((regs[0] >> 12) & 0x3) : 0;
  }
  id.description = signatureText(id.model, id.family, id.stepping);
  if (amd) {
    id.modelName = id.model == 3 ? "Duron" : id.model == 6 ? "Athlon" : "Model:" + std::to_string(id.model);
    return id;
  }
  if (maxLeaf >= 2) {
    probe.identify(2, regs);
    id.cacheKB = cacheSize(static_cast<unsigned char>(regs[3] & 0xFF));
  }
  // An unknown descriptor is reported as no cache: -1 would tell the user nothing more.
  id.description += ",Cache:" + std::to_string(id.cacheKB > 0 ? id.cacheKB : 0);
  nameIntel(id);
  return id;
}

std::string processorText(ProcessorProbe& probe) {
  const ProcessorIdentity id = identifyProcessor(probe);
  if (!id.present) return "";
  const int count = probe.processorCount();
  // Other counts add no word. Two processors give, for instance, "INTEL/DualP2(M5)/512KB".
  const char* word = count == 2 ? "Dual" : count == 4 ? "Quad" : count == 8 ? "Octa" : "";
  return std::string(id.shortName) + "/" + word + id.modelName;
}

int getCpuMHz() {
  static std::mutex measureMutex;
  static int cachedMHz = -1;
  // Held during the measurement, so the first call takes about a second and concurrent callers
  // wait for the same result.
  std::lock_guard lock(measureMutex);
  if (cachedMHz == -1) {
    ProcessorProbe& probe = processorProbe();
    const uint64_t start = probe.readTimeStamp();
    probe.sleep(1000);
    // Ticks in one second divided by a million are MHz: 3000000000 ticks give 3000. A result of 0
    // is kept too, as only -1 means not yet measured.
    cachedMHz = static_cast<int>((probe.readTimeStamp() - start) / 1000000);
  }
  return cachedMHz;
}
