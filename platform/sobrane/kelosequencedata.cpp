/*
 * Answers the sequence data's extension queries with its own records, and decides whether diffuse
 * light is weighed.
 */
#include "sobrane/kelosequencedata.h"

#include "sobrane/globallightmanager.h"

namespace KUtils {

OutputOptionsExtension::~OutputOptionsExtension() {
  delete[] timeSamples;
  delete[] rawImageFileName;
}

OwnedInterface* KeloSequenceData::findInterface(uint64_t id) {
  if (id == OutputChannelsExtension::id) return &renderChannels;
  if (id == OutputOptionsExtension::id) return &outputOptions;
  // Ids other than the two above fall to the base class.
  return InterfaceHolder::findInterface(id);
}

int KeloSequenceData::weighDiffuseLight(const KeloContext& context) const {
  // The setting wins; the manager is asked only when it is off, and without a manager the answer
  // is 0.
  if (diffuseLightWeighting) return 1;
  return globalLightManager && globalLightManager->scalesLightSamples(context) ? 1 : 0;
}

}  // namespace KUtils
