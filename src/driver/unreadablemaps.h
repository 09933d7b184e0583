// Bitmap textures whose image file could not be read render black; the user is told once per
// frame, per node or environment map and per texture, in the renderer's log (as a warning) and in
// the host's system log.
#pragma once

class KRenderInstance;

namespace KUtils {
class ProgressCallback;
class SequenceData;
}

// Warns about every bitmap texture in the material of instance (its maps and sub-materials,
// those switched off included) that names a file but holds no image after the frame's maps
// were loaded. progress may be null; the host's log is told either way.
void warnUnreadableMaps(KRenderInstance& instance, int t, KUtils::ProgressCallback* progress);
// The same for the sequence's environment map and the override maps that differ from it, under
// the names that the missing-files search gives them, each texture once.
void warnUnreadableEnvironmentMaps(const KUtils::SequenceData& data, int t, KUtils::ProgressCallback* progress);
