// The host's core interface (GetCOREInterface): scene root, time, selection, settings,
// directories, the system log, render effects and the plug-in directory. Host operations keep
// the host's names; lowerCamel operations are the stand-in's own, for the host program and
// tests that script what a user would set.
#pragma once

#include "host/classid.h"
#include "host/dlldir.h"
#include "host/interval.h"
#include "host/logsys.h"
#include "host/point.h"
#include "host/renderelement.h"
#include "host/tab.h"

#include <windows.h>

#include <map>
#include <string>
#include <vector>

class INode;
class BaseInterface;
class ClassDesc2;
class CommandMode;
class ExclList;
class MtlBase;
class Object;
class Effect;
class HostScene;
class RendParams;
class Renderer;
class Texmap;
class ToneOperator;
class ViewExp;
class ViewParams;

// The host's command that saves the scene to its file (ExecuteCommand).
constexpr int FILE_SAVE_COMMAND = 133;

// Directory codes of GetDir.
constexpr int APP_EXPORT_DIR = 3;
constexpr int APP_PLUGCFG_DIR = 9;

// Application ids of GetAppID.
constexpr DWORD kAPP_HOST = 1;
constexpr DWORD kAPP_VIZ = 2;

// The host's version word: release 9000, plug-in API 21, SDK revision 0.
constexpr DWORD HOST_VERSION_WORD = (9000u << 16) | (21u << 8);

class Interface {
public:
  // The scene's root node; null until the scene is built. The scene owns it.
  INode *GetRootNode() { return rootNode_; }
  void setRootNode(INode *root) { rootNode_ = root; }

  TimeValue GetTime() { return time_; }
  // redraw is accepted for the host's signature; the host has no viewports to redraw.
  void SetTime(TimeValue t, BOOL redraw = TRUE);
  // Frames 0 to 100 until set.
  Interval GetAnimRange() { return animRange_; }
  void SetAnimRange(Interval range) { animRange_ = range; }

  // The host's main window: the one startHost makes (mainwindow.h), null before.
  HWND GetMainHWnd() { return mainWindow_; }
  void setMainHWnd(HWND window) { mainWindow_ = window; }
  // kAPP_HOST unless set.
  DWORD GetAppID() { return appID_; }
  void setAppID(DWORD id) { appID_ = id; }
  // HOST_VERSION_WORD unless set (GetHostVersion reads it).
  DWORD getHostVersion() { return hostVersion_; }
  void setHostVersion(DWORD version) { hostVersion_ = version; }

  // Quiet mode: no dialogs may be shown. Off until set.
  BOOL GetQuietMode() { return quietMode_; }
  void SetQuietMode(BOOL quiet) { quietMode_ = quiet; }
  // Whether X-ref scenes and objects take part in renders. Off until set.
  BOOL GetXRefsEnabled() { return xrefsEnabled_; }
  void SetXRefsEnabled(BOOL enabled) { xrefsEnabled_ = enabled; }

  // The render effects, in order; the scene owns them. GetEffect gives null out of range.
  int NumEffects() { return effects_.Count(); }
  Effect *GetEffect(int i);
  void AddEffect(Effect *effect);
  // Removes entry i; out-of-range indices are ignored.
  void DeleteEffect(int i);

  LogSys *Log() { return &log_; }

  // The path of the scene file; empty until the scene is saved or loaded (setCurFilePath).
  const std::string &GetCurFilePath() { return curFilePath_; }
  void setCurFilePath(const char *path) { curFilePath_ = path ? path : ""; }
  // The file name of the scene file path, without its folder (either separator ends it);
  // empty without a path.
  std::string GetCurFileName();
  // Whether the scene changed since it was last saved or loaded. notify is accepted for the
  // host's signature; the headless host has no title bar to update.
  BOOL IsSaveRequired() { return saveRequired_; }
  void SetSaveRequiredFlag(BOOL require = TRUE, BOOL notify = TRUE);
  // The scene the core interface works on (its root is GetRootNode); null until one is made.
  HostScene *currentScene() { return scene_; }
  void setCurrentScene(HostScene *scene) { scene_ = scene; }
  // Saves the current scene to path (see scenefile.h) and makes it the scene file path. FALSE,
  // with the reason in the system log, when the scene cannot be saved.
  BOOL SaveToFile(const char *path);
  // Replaces the current scene by the scene file at path and makes it the scene file path;
  // refresh is accepted for the host's signature. FALSE, with the reason in the system log and
  // the scene left as it was, when the file cannot be loaded.
  BOOL LoadFromFile(const char *path, BOOL refresh = TRUE);
  // Runs a host command by its number: FILE_SAVE_COMMAND saves the scene to its file path
  // (FALSE without one: the headless host has no file dialog to ask for it). FALSE for
  // commands the host does not know.
  BOOL ExecuteCommand(int id);
  // Automatic backups of the scene: on until switched off.
  BOOL AutoBackupEnabled() { return autoBackup_; }
  void EnableAutoBackup(BOOL on) { autoBackup_ = on != FALSE; }
  // Redraws the viewports at t; the headless host records the times.
  void RedrawViews(TimeValue t) { redraws_.push_back(t); }
  const std::vector<TimeValue> &redraws() { return redraws_; }
  // Scene redraw is off while disables outnumber enables; an enable without a disable is
  // ignored.
  void DisableSceneRedraw() { ++redrawDisables_; }
  void EnableSceneRedraw() { redrawDisables_ = redrawDisables_ > 0 ? redrawDisables_ - 1 : 0; }
  BOOL IsSceneRedrawDisabled() { return redrawDisables_ > 0; }
  // Whether the host runs as a network render server. Off until set.
  BOOL IsNetServer() { return netServer_; }
  void setNetServer(BOOL server) { netServer_ = server != FALSE; }
  // Whether the host's own render output is to be saved to a file. Off until set.
  BOOL GetRendSaveFile() { return rendSaveFile_; }
  void SetRendSaveFile(BOOL save) { rendSaveFile_ = save != FALSE; }

  // The render settings of the host's render dialog: output size (640 x 480 until set), pixel
  // aspect (1), output file name (empty until set), multithreaded rendering (on until set).
  int GetRendWidth() { return rendWidth_; }
  int GetRendHeight() { return rendHeight_; }
  void SetRendWidth(int width) { rendWidth_ = width; }
  void SetRendHeight(int height) { rendHeight_ = height; }
  float GetRendPixelAspect() { return rendPixelAspect_; }
  void SetRendPixelAspect(float aspect) { rendPixelAspect_ = aspect; }
  const char *GetRendOutputFilename() { return rendOutputFile_.c_str(); }
  void SetRendOutputFilename(const char *name) { rendOutputFile_ = name ? name : ""; }
  BOOL GetRendMultiThread() { return rendMultiThread_; }
  void SetRendMultiThread(BOOL on) { rendMultiThread_ = on != FALSE; }
  // The renderer of the render dialog; null until assigned. The caller keeps it alive.
  Renderer *GetCurrentRenderer() { return currentRenderer_; }
  void AssignCurRenderer(Renderer *renderer) { currentRenderer_ = renderer; }
  // The render dialog's render elements, which SetupRendParams hands to renders.
  RenderElementMgr *GetCurRenderElementMgr() { return &renderElements_; }
  // The scene's environment map (null until set) and whether renders use it (on until set).
  Texmap *GetEnvironmentMap() { return environmentMap_; }
  void SetEnvironmentMap(Texmap *map) { environmentMap_ = map; }
  // The scene's tone operator, which render parameters carry; null for none.
  ToneOperator *GetToneOperator() { return toneOperator_; }
  void SetToneOperator(ToneOperator *op) { toneOperator_ = op; }
  // The scene's meters per unit (1 until set); GetMasterScale reads it.
  double metersPerUnit() { return metersPerUnit_; }
  void setMetersPerUnit(double meters) { metersPerUnit_ = meters; }
  // An interface of the host by id: TONE_OPERATOR_INTERFACE, else null.
  BaseInterface *GetInterface(Interface_ID id);
  BOOL GetUseEnvironmentMap() { return useEnvironmentMap_; }
  void SetUseEnvironmentMap(BOOL on) { useEnvironmentMap_ = on != FALSE; }
  // The environment's background and ambient colours (black until set); the same at every time.
  Point3 GetBackGround(TimeValue, Interval &) { return background_; }
  void SetBackGround(TimeValue, const Point3 &color) { background_ = color; }
  Point3 GetAmbient(TimeValue, Interval &) { return ambient_; }
  void SetAmbient(TimeValue, const Point3 &color) { ambient_ = color; }
  // The node the render dialog renders from (null until set), and the bits per channel of its
  // output image (0, the format's default, until set).
  INode *getRenderViewNode() { return renderViewNode_; }
  void setRenderViewNode(INode *node) { renderViewNode_ = node; }
  int getRendOutputBits() { return rendOutputBits_; }
  void setRendOutputBits(int bits) { rendOutputBits_ = bits; }
  // Fills rp as the render dialog would for a render of the given type: the render size, the
  // ticks per frame, the environment map (whether or not renders use it), the tone operator, the
  // net-render flag (set on a network render server) and the render elements; vpt is accepted for
  // the host's signature.
  void SetupRendParams(RendParams &rp, ViewParams *vpt, int type);

  // A host directory: APP_PLUGCFG_DIR, APP_EXPORT_DIR or another code. Until set, a folder
  // named after the code under $KELO_HOST_DIR (default ~/.kelo/host). The text stays valid
  // until the directory is set again.
  const char *GetDir(int which);
  void setDir(int which, const char *path);

  // The selection, in selection order; the scene removes nodes it deletes.
  int GetSelNodeCount() { return selection_.Count(); }
  // Null out of range.
  INode *GetSelNode(int i);
  // Adds node to the selection (after clearing it when clearSel is set); a node already
  // selected is not added twice; null is ignored.
  void SelectNode(INode *node, int clearSel = 1);
  // Removes node from the selection when it is selected.
  void DeSelectNode(INode *node);
  void ClearNodeSelection(BOOL redraw = TRUE);

  // Named selection sets, in the order they were made; the scene removes nodes it deletes.
  int GetNumNamedSelSets() { return static_cast<int>(namedSelSets_.size()); }
  // Null out of range.
  const char *GetNamedSelSetName(int setNum);
  // 0 out of range.
  int GetNamedSelSetItemCount(int setNum);
  // Null out of range.
  INode *GetNamedSelSetItem(int setNum, int i);
  // Adds a set of these nodes (nulls left out); FALSE, adding nothing, for a name already taken.
  BOOL AddNewNamedSelSet(Tab<INode *> &nodes, const char *name);
  // A new object of a registered class, made by its descriptor; null for a class not registered.
  void *CreateInstance(SClass_ID superID, Class_ID classID);
  // Deletes node, telling its dependents REFMSG_TARGET_DELETED; its children move to its parent.
  // redraw and overrideSlaves are accepted for the host's signature.
  void DeleteNode(INode *node, BOOL redraw = TRUE, BOOL overrideSlaves = FALSE);

  // Takes a deleted node out of the selection and every named set.
  void forgetNode(INode *node);

  // The host's keyboard accelerators: on until a plug-in's dialog takes the keys. Every switch
  // is recorded (true: on), so tests see what was switched even when it ends as it began.
  void DisableAccelerators() { acceleratorSwitches_.push_back(false); }
  void EnableAccelerators() { acceleratorSwitches_.push_back(true); }
  BOOL GetAcceleratorState() { return acceleratorSwitches_.empty() || acceleratorSwitches_.back(); }
  const std::vector<bool> &acceleratorSwitches() { return acceleratorSwitches_; }
  void clearAcceleratorSwitches() { acceleratorSwitches_.clear(); }

  // The host's exclusion-list dialog on list (include/exclude choice offered when
  // doIncludeFlag): TRUE when the user accepted, FALSE for Cancel. Answered by script
  // (hosthooks.h); without a script it is cancelled.
  BOOL DoExclusionListDialog(ExclList *list, BOOL doIncludeFlag = TRUE);
  // The host's material browser over parent: the chosen material, or null with cancel set. The
  // answer is the map buttons' browser answer (hosthooks.h); newMat says a new one was made.
  MtlBase *DoMaterialBrowseDlg(HWND parent, DWORD flags, BOOL &newMat, BOOL &cancel);

  // The loaded plug-ins and their classes.
  DllDir &GetDllDir() { return dllDir_; }

  // The stack of viewport command modes, the top one active: a pushed mode is entered and the one
  // it covers exited; the active mode taken off the stack is exited and the one below entered
  // again. GetCommandMode is null with none.
  void PushCommandMode(CommandMode *mode);
  void RemoveMode(CommandMode *mode);
  CommandMode *GetCommandMode() { return commandModes_.empty() ? nullptr : commandModes_.back(); }
  // Set-key mode stays suspended while suspends outnumber resumes; a resume without a suspend is
  // ignored.
  void SuspendSetKeyMode() { ++setKeySuspends_; }
  void ResumeSetKeyMode() { setKeySuspends_ = setKeySuspends_ > 0 ? setKeySuspends_ - 1 : 0; }
  BOOL isSetKeyModeSuspended() { return setKeySuspends_ > 0; }
  // The create panel's button of cd: ends any running creation, then runs cd's BeginCreate when
  // its OkToCreate allows. FALSE when it does not.
  BOOL startCreating(ClassDesc2 *cd);
  // Ends the running creation through its class's EndCreate; nothing without one.
  void StopCreating();
  // The viewport that mouse messages come from: the host's one headless viewport.
  ViewExp *GetActiveViewExp();
  // A new node named name under the current scene's root that references obj (which may be null);
  // without a name the object names it (InitNodeName). Null without a scene.
  INode *CreateObjectNode(Object *obj, const char *name = nullptr);
  // Makes node look at target.
  void BindToTarget(INode *node, INode *target);

private:
  std::vector<CommandMode *> commandModes_;
  int setKeySuspends_ = 0;
  ClassDesc2 *creating_ = nullptr;
  INode *rootNode_ = nullptr;
  double metersPerUnit_ = 1.0;
  TimeValue time_ = 0;
  Interval animRange_{0, 100 * 160};
  HWND mainWindow_ = nullptr;
  DWORD appID_ = kAPP_HOST;
  DWORD hostVersion_ = HOST_VERSION_WORD;
  BOOL quietMode_ = FALSE;
  BOOL xrefsEnabled_ = FALSE;
  Tab<Effect *> effects_;
  LogSys log_;
  std::string curFilePath_;
  BOOL saveRequired_ = FALSE;
  HostScene *scene_ = nullptr;
  Point3 background_;
  Point3 ambient_;
  INode *renderViewNode_ = nullptr;
  int rendOutputBits_ = 0;
  BOOL autoBackup_ = TRUE;
  int redrawDisables_ = 0;
  BOOL netServer_ = FALSE;
  BOOL rendSaveFile_ = FALSE;
  int rendWidth_ = 640;
  int rendHeight_ = 480;
  float rendPixelAspect_ = 1.0f;
  std::string rendOutputFile_;
  BOOL rendMultiThread_ = TRUE;
  Renderer *currentRenderer_ = nullptr;
  RenderElementMgr renderElements_;
  Texmap *environmentMap_ = nullptr;
  ToneOperator *toneOperator_ = nullptr;
  BOOL useEnvironmentMap_ = TRUE;
  std::map<int, std::string> dirs_;
  Tab<INode *> selection_;
  struct NamedSelSet {
    std::string name;
    std::vector<INode *> nodes;
  };
  std::vector<NamedSelSet> namedSelSets_;
  std::vector<bool> acceleratorSwitches_;
  std::vector<TimeValue> redraws_;
  DllDir dllDir_;
};

// The one core interface of the process.
Interface *GetCOREInterface();
// Unit types of GetMasterScale.
constexpr int UNITS_METERS = 5;
// The length of one scene unit in the given unit type; only UNITS_METERS is kept, other types
// answer 1.
double GetMasterScale(int type);
// The host's version word (HOST_VERSION_WORD unless a test set another): release in bits
// 16-31, plug-in API in bits 8-15, SDK revision in bits 0-7.
DWORD GetHostVersion();
