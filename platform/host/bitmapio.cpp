/*
 * Logs a failed bitmap read with the file's name and a text for its code, then returns the code
 * unchanged so that the caller can pass it on.
 */
#include "host/bitmapio.h"

#include "host/coreinterface.h"
#include "host/logsys.h"

namespace {

const char *resultText(BMMRES code) {
  switch (code) {
  case BMMRES_FILENOTFOUND: return "file not found";
  case BMMRES_MEMORYERROR: return "out of memory";
  case BMMRES_INTERNALERROR: return "internal error";
  case BMMRES_BADFILEHEADER: return "bad file header";
  case BMMRES_CORRUPTFILE: return "corrupt file";
  // Codes without their own text end here, BMMRES_INVALIDFORMAT and BMMRES_NODRIVER among them.
  default: return "input/output error";
  }
}

} // namespace

BMMRES BitmapIO::ProcessImageIOError(BitmapInfo *info, BMMRES code) {
  GetCOREInterface()->Log()->LogEntry(SYSLOG_ERROR, FALSE, "Bitmap I/O", "Error reading \"%s\": %s\n",
                                      info != nullptr ? info->Name() : "", resultText(code));
  return code;
}
