// The class id of quilmar's renderer (KRender), the one class that fills a sequence record: the
// module entry, the driver and the renderer all compare against it.
#pragma once

#include "host/classid.h"

inline const Class_ID KRenderClassId(0x73bab286, 0x77f8fd0c);
