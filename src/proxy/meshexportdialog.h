// The "Kelo mesh export" dialog (1315) over the host's main window: it edits
// meshExportSettings() and, when closed with OK, runs the export of the selection.
#pragma once

// "No objects selected." in a message box when nothing is selected; else proposes the first
// selected node's name with ".klmesh" as the single file's name, shows the dialog and exports
// on OK. Choices made before a Cancel stay in the settings.
void showMeshExportDialog();
