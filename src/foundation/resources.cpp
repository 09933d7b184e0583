#include "foundation/resources.h"

#include "foundation/quilmarexport.h"
#include "lights/keloshadowdialog.h"
#include "renderer/nodepropertiestemplates.h"

#include <windows.h>

namespace {

const char parametersText[] = "Parameters";
const char notUsedText[] = "notUsed";
const char meshProxyParamsText[] = "MeshProxy params";
const char spinText[] = "Spin";

// Width, height and hot spot (the finger tip) of the link cursor.
const WORD linkCursor[] = {32, 32, 6, 0};

const kwin32::ModuleResource resources[] = {
    {kwin32::resourceTypeString, parametersStringId, parametersText, sizeof parametersText - 1},
    {kwin32::resourceTypeString, notUsedStringId, notUsedText, sizeof notUsedText - 1},
    {kwin32::resourceTypeString, spinStringId, spinText, sizeof spinText - 1},
    {kwin32::resourceTypeString, 1260, meshProxyParamsText, sizeof meshProxyParamsText - 1},
    {kwin32::resourceTypeGroupCursor, linkCursorId, linkCursor, sizeof linkCursor},
    {kwin32::resourceTypeDialog, 147, nodepropertiestemplates::objectDialog.words,
     sizeof nodepropertiestemplates::objectDialog.words},
    {kwin32::resourceTypeDialog, 151, nodepropertiestemplates::lightDialog.words,
     sizeof nodepropertiestemplates::lightDialog.words},
    {kwin32::resourceTypeDialog, shadowDialogId, keloshadowdialog::dialog.words, sizeof keloshadowdialog::dialog.words},
};

} // namespace

// The module's resources, found by the platform's resource loaders through the module handle.
extern "C" QUILMAR_EXPORT const kwin32::ModuleResourceTable kwin32ModuleResources = {
    sizeof resources / sizeof resources[0], resources};
