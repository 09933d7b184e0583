#include "sobrane/kelosequencedata.h"

namespace KUtils {

OutputOptionsExtension::~OutputOptionsExtension() {
  delete[] timeSamples;
  delete[] rawImageFileName;
}

OwnedInterface* KeloSequenceData::findInterface(uint64_t id) {
  if (id == OutputChannelsExtension::id) return &renderChannels;
  if (id == OutputOptionsExtension::id) return &outputOptions;
  return InterfaceHolder::findInterface(id);
}

}  // namespace KUtils
