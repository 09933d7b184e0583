// kelo-setup: installs the package appended to it, or the one named by -bin.

#include "installer/consolewizard.h"
#include "installer/installutils.h"
#include "installer/logsink.h"
#include "installer/setupprogram.h"
#include "installer/wizardwindow.h"

#include <windows.h>

#include "standarddescriptors.h"

#include <cstdint>

// The package writer overwrites the first four bytes with the package's offset in this file
// (little endian); the text must stay in initialised data and appear in the file once.
extern "C" {
char binaryImageOffset[20] = "_BINARYIMAGEOFFSET_";
}

int main() {
  kwin32::keepStandardDescriptors();
  unsigned char word[4];
  // Read through a volatile pointer so that the bytes in the file are read, not the literal.
  const volatile char* marker = binaryImageOffset;
  for (int i = 0; i < 4; ++i) word[i] = static_cast<unsigned char>(marker[i]);
  const uint32_t offset = readWord(word);
  static WizardWindow window;
  static ConsoleWizard console;
  static FileLogSink mainLog;
  SetupProgram program(window, console, mainLog);
  return program.main(GetCommandLineA(), offset);
}
