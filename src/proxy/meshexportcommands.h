// The scripted mesh export: keyword values into meshExportSettings(), then runMeshExport.
#pragma once

#include <optional>

// 0 when nothing is selected. meshFile (null when not supplied; the first selected node's name
// with ".klmesh" then) gives the single file's name and extension (".klmesh" when it has none)
// and, by its drive and folder, the folder of all files (the host's export folder when it has
// neither); exportMultiple is true and autoCreateProxies false when not supplied. Else
// runMeshExport's result.
int keloMeshExport(const char* meshFile, std::optional<bool> exportMultiple, std::optional<bool> autoCreateProxies);
