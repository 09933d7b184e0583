// A plug-in class as the host sees it: identity, kind and a factory.
#pragma once

#include "host/animatable.h"
#include "host/classid.h"

#include <windows.h>

#include <utility>
#include <vector>

class IParamMap2;
class BaseInterface;
class IMtlParams;
class IRollupWindow;
class ParamBlockDesc2;
class ParamDlg;
class ReferenceTarget;
class ReferenceMaker;

class ClassDesc2 {
public:
  virtual ~ClassDesc2() = default;

  // Nonzero when users may create the class (it is listed in the host's creation lists).
  virtual int IsPublic() = 0;
  // A new object of the class, owned by the caller through the reference system; null when
  // the class cannot be made. loading is set when a scene load will fill the object.
  virtual void *Create(BOOL loading = FALSE) = 0;
  virtual const char *ClassName() = 0;
  virtual SClass_ID SuperClassID() = 0;
  virtual Class_ID ClassID() = 0;
  // The creation-panel category; may be empty.
  virtual const char *Category() = 0;
  // The script name of the class; null by default.
  virtual const char *InternalName() { return nullptr; }
  // The module that defines the class; null by default.
  // The creation command mode of the class goes on and off the host's stack; none by default.
  virtual int BeginCreate(Interface *) { return 0; }
  virtual int EndCreate(Interface *) { return 0; }
  // Whether the create panel's button of the class is enabled; always by default.
  virtual BOOL OkToCreate(Interface *) { return TRUE; }
  virtual HINSTANCE HInstance() { return nullptr; }
  // A text of the class's descriptions (names, drop-down items) by string id; by default the
  // module's string resource, "" when it has none. Valid until the next call.
  virtual const char *GetRsrcString(INT_PTR id);

  // The parameter-block descriptions of the class, in the order they were added.
  int NumParamBlockDescs() const { return static_cast<int>(paramBlockDescs_.size()); }
  // Description i, null out of range.
  ParamBlockDesc2 *GetParamBlockDesc(int i) const;
  // The description of that block id, null when the class has none.
  ParamBlockDesc2 *GetParamBlockDescByID(short id) const;
  // Called by the description's constructor.
  void AddParamBlockDesc(ParamBlockDesc2 *pbd) { paramBlockDescs_.push_back(pbd); }
  // Gives owner a new block of every P_AUTO_CONSTRUCT description, in list order, as its
  // reference ref_no.
  void MakeAutoParamBlocks(ReferenceMaker *owner);
  // Shows the current values in every open parameter map over a block of pbd.
  void InvalidateUI(ParamBlockDesc2 *pbd);

  // Opens a command-panel rollout for every P_AUTO_UI block of obj, from the description's
  // dialog template in HInstance(), titled by its title string, with its user procedure.
  void BeginEditParams(IObjParam *ip, ReferenceMaker *obj, ULONG flags, Animatable *prev);
  // Closes the rollouts that BeginEditParams opened.
  void EndEditParams(IObjParam *ip, ReferenceMaker *obj, ULONG flags, Animatable *next);
  // The open rollout of pbd, or null.
  IParamMap2 *GetParamMap(ParamBlockDesc2 *pbd);
  // The material editor's rollouts of obj: one page per P_AUTO_UI description (its dialog from
  // the class's module, its title from the string table, its rollup flags and procedure), bound
  // to obj's block of that id. Null when no page could be made.
  ParamDlg *CreateParamDlgs(HWND hwMtlEdit, IMtlParams *imp, ReferenceTarget *obj);
  // Opens or rolls up each material-editor page of the class as the user left the page of the
  // same block when the class's pages last went; a block not shown before keeps its rollup flags.
  void RestoreRolloutState();
  // The material editor's dialog tells of its pages: shown in rollup, and about to go.
  void editorPageShown(ParamBlockDesc2 *pbd, IParamMap2 *map, IRollupWindow *rollup);
  void editorPageClosing(IParamMap2 *map);
  // Every parameter of owner's P_AUTO_CONSTRUCT blocks back to its default (ResetAll).
  void Reset(ReferenceMaker *owner, BOOL updateUI = TRUE, BOOL callSetHandlers = TRUE);

  // The interfaces that the class publishes, by id; null when it has none of that id.
  BaseInterface *GetInterface(Interface_ID id) const;
  // Publishes fpi (the class keeps the pointer; the caller keeps it alive).
  void AddInterface(BaseInterface *fpi) { interfaces_.push_back(fpi); }

private:
  std::vector<ParamBlockDesc2 *> paramBlockDescs_;
  std::vector<BaseInterface *> interfaces_;
  std::vector<std::pair<ParamBlockDesc2 *, IParamMap2 *>> openMaps_;
  struct EditorPage {
    ParamBlockDesc2 *pbd;
    IParamMap2 *map;
    IRollupWindow *rollup;
  };
  std::vector<EditorPage> editorPages_;
  // Whether the last closed page of each block was open.
  std::vector<std::pair<ParamBlockDesc2 *, bool>> rolloutOpen_;
};
