// The string ids that the sky map's block gives its title and parameters. The module carries no
// string table: every parameter shows under its internal name, and a table exported under the
// platform's symbol would be taken for quilmar's own, which azurel links.
#pragma once

enum AzurelString : int {
  skyParametersText = 1,
  sunLightText = 2,
  sunTurbidityText = 3,
  manualSunNodeText = 5,
  sunOzoneText = 6,
  sunWaterText = 7,
  legacyModelText = 8,
};
