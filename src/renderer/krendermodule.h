// The renderer's module-wide objects. They are built when the module loads, in the order
// region-done callback, distributed-rendering object, notification handlers, class descriptor,
// filter accessor, log, material-editor environment, the published interface "Kelo", settings
// blocks, node-property tables, and destroyed in reverse order when it unloads.
#pragma once

class ClassDesc2;
class DoneCb;
class DRInitializer;
class FPInterfaceDesc;
class KLMAXRendProg;
class MaxDistRend;
class MtlEditEnvmap;
class NodePropertyTable;
class SettingsSchema;

// The renderer's class descriptor: class index 0 of the module.
ClassDesc2* GetKRenderDesc();
// The callback through which the core hands every render's image back.
DoneCb& doneCallback();
MaxDistRend& maxDistRend();
// The handlers of the host's start-up and shut-down, with the initialised flag.
DRInitializer& drInitializer();
// The one log and progress object of the module.
KLMAXRendProg& rendererLog();
// The environment of material-editor renders.
MtlEditEnvmap& mtlEditEnvmap();
// The descriptor of the renderer's published interface "Kelo".
FPInterfaceDesc& keloInterfaceDesc();
const SettingsSchema& settingsSchema();
const NodePropertyTable& objectPropertyTable();
const NodePropertyTable& lightPropertyTable();
