// The mesh export: the host's selection written to proxy mesh files, one per node (in object
// space) or one for the whole selection (in world space), with the settings of
// meshExportSettings(); on request the exported nodes are then replaced by KeloProxy objects that
// render those files, as one undo step "Auto proxy creation". Runs on the host's user-interface
// thread.
#pragma once

#include <string>

class INode;

// 0 when nothing is selected; else runs exportNodesSeparately or exportSelectionAsOne as the
// settings say and returns 1, whether or not the files could be written.
int runMeshExport();
// Both return 1. A node whose object cannot become a triangle mesh is not written; with automatic
// proxies it is replaced all the same (per node: by a proxy of the file that was not written).
int exportNodesSeparately();
int exportSelectionAsOne();

// The settings' folder, a backslash unless it ends with one, the node's name and ".klmesh", cut to
// 511 characters.
std::string nodeMeshFilePath(INode* node);
