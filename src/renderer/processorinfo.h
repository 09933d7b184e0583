// What the render stamp says about the processor: its identification (vendor, signature, model
// name and cache), the processor count and the clock speed. The machine is read through one
// probe, which tests replace so that they script the processor and never wait for the clock.
#pragma once

#include <cstdint>
#include <string>

// The machine as the identification reads it.
class ProcessorProbe {
public:
  virtual ~ProcessorProbe() = default;
  // Whether the identification instruction exists (bit 21 of the flags register toggles).
  virtual bool hasIdentification() = 0;
  // EAX, EBX, ECX and EDX of the identification leaf.
  virtual void identify(unsigned leaf, unsigned registers[4]) = 0;
  virtual uint64_t readTimeStamp() = 0;
  virtual void sleep(unsigned milliseconds) = 0;
  virtual int processorCount() = 0;
};

// The probe in use: the machine's until a test sets another.
ProcessorProbe& processorProbe();
// Makes probe the one in use (null: the machine's again); the caller keeps it alive meanwhile.
void setProcessorProbe(ProcessorProbe* probe);

struct ProcessorIdentity {
  bool present = false;  // the identification instruction exists
  std::string vendor;  // the 12 characters of leaf 0
  const char* shortName = "UNKNOWN";  // "INTEL", "AMD" or "UNKNOWN"
  int stepping = 0, model = 0, family = 0, type = 0;
  // Intel only: the cache in KB by the leaf-2 descriptor, -1 for a descriptor the table lacks,
  // 0 when the processor reports none.
  int cacheKB = 0;
  std::string modelName;
  // "Model:%i,Family:%i,Stepping:%i", for Intel followed by ",Cache:%i".
  std::string description;
};

// Identifies the processor of probe; without the instruction only present (false) is set.
ProcessorIdentity identifyProcessor(ProcessorProbe& probe);
// "%s/%s%s": the vendor's short name, the count word ("Dual", "Quad", "Octa" for 2, 4, 8
// processors, else none) and the model name; empty without the instruction.
std::string processorText(ProcessorProbe& probe);
// The clock in MHz: measured once per process over one second of the probe in use, then kept.
int getCpuMHz();
