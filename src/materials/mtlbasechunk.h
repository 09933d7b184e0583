// The save and load of maps and materials whose only stored data is the host's MtlBase part,
// kept inside one chunk of their own id.
#pragma once

#include "host/iload.h"

class ISave;
class MtlBase;

// Writes object's MtlBase data inside chunk id.
IOResult saveMtlBaseChunk(MtlBase &object, ISave *isave, USHORT id);
// Reads the MtlBase data of chunk id and skips every other chunk.
IOResult loadMtlBaseChunk(MtlBase &object, ILoad *iload, USHORT id);
