/*
 * Keeps the upper four bits: flags 0xf5 gives 0xf6.
 */
#include "sobrane/kelovfb.h"

namespace KUtils {

unsigned char KeloVFBNotifyCallback::getFeatures(unsigned char flags) {
  return static_cast<unsigned char>((flags & 0xf0) | 6);
}

}  // namespace KUtils
