/*
 * Runs a modal dialog that edits the user properties of several scene nodes together.
 * WM_INITDIALOG stores the property table in the window's user data, fills the node list and the
 * set combo, sets up the binders' controls and shows the selected nodes; later messages fetch the
 * table from there and are left unhandled without one. The list selection, which starts as the
 * scene's, decides which nodes the binders read and write. A control's message goes to the binder
 * found by its id, once per selected node, and closing applies the binders to the selected nodes
 * before the dialog ends.
 */
#include "renderer/nodepropertiesdialog.h"

#include "host/coreinterface.h"
#include "host/customcontrols.h"
#include "foundation/moduleinstance.h"
#include "host/inode.h"
#include "host/object.h"
#include "renderer/krendermodule.h"
#include "renderer/nodeproperties.h"

#include <functional>
#include <vector>

namespace {

// Null until WM_INITDIALOG has stored the table and again after WM_DESTROY, so handle tests the
// answer before using it.
NodePropertyTable* tableOf(HWND dialog) {
  return reinterpret_cast<NodePropertyTable*>(GetWindowLongPtrA(dialog, GWLP_USERDATA));
}

HWND listOf(HWND dialog) { return GetDlgItem(dialog, NodePropertyTable::nodeListId); }

// Recursive and depth first, one stack level per level of the hierarchy.
void forEachNode(INode* node, const std::function<void(INode*)>& visit) {
  visit(node);
  for (int i = 0; i < node->NumberOfChildren(); i++) forEachNode(node->GetChildNode(i), visit);
}

// A linear search, run for each listed node, so filling the list costs listed nodes times selected
// nodes.
bool isSelectedInScene(INode* node) {
  Interface* core = GetCOREInterface();
  for (int i = 0; i < core->GetSelNodeCount(); i++)
    if (core->GetSelNode(i) == node) return true;
  return false;
}

// The scene's nodes that pass the table's filter, each node before its children, selected as
// in the scene.
void fillNodeList(HWND dialog, const NodePropertyTable& table) {
  HWND list = listOf(dialog);
  // The list is filled again at each activation; without the reset the nodes would be listed
  // twice.
  SendMessageA(list, LB_RESETCONTENT, 0, 0);
  INode* root = GetCOREInterface()->GetRootNode();
  if (root == nullptr) return;
  forEachNode(root, [&](INode* node) {
    if (!table.filter(node)) return;
    // The template's list has LBS_SORT, so the row is the one LB_ADDSTRING answers and not the
    // order of adding.
    LRESULT index = SendMessageA(list, LB_ADDSTRING, 0, reinterpret_cast<LPARAM>(node->GetName()));
    // LB_ERR and LB_ERRSPACE are negative; such a node has no row to attach data to.
    if (index < 0) return;
    // The row carries the node itself, so reading the selection back does not depend on names
    // being unique.
    SendMessageA(list, LB_SETITEMDATA, static_cast<WPARAM>(index), reinterpret_cast<LPARAM>(node));
    if (isSelectedInScene(node)) SendMessageA(list, LB_SETSEL, TRUE, index);
  });
}

void fillSelectionSets(HWND dialog) {
  HWND combo = GetDlgItem(dialog, NodePropertyTable::selectionSetId);
  SendMessageA(combo, CB_RESETCONTENT, 0, 0);
  Interface* core = GetCOREInterface();
  for (int set = 0; set < core->GetNumNamedSelSets(); set++) {
    LRESULT index = SendMessageA(combo, CB_ADDSTRING, 0,
                                 reinterpret_cast<LPARAM>(core->GetNamedSelSetName(set)));
    // The combo is sorted too, so a row does not tell the set's number; the item data keeps it for
    // selectSet.
    if (index >= 0) SendMessageA(combo, CB_SETITEMDATA, static_cast<WPARAM>(index), set);
  }
}

// The nodes selected in the list, in list order.
std::vector<INode*> selectedNodes(HWND dialog) {
  HWND list = listOf(dialog);
  LRESULT count = SendMessageA(list, LB_GETSELCOUNT, 0, 0);
  if (count <= 0) return {};
  std::vector<int> indices(static_cast<size_t>(count));
  // The answer is the number of indices really copied, and the loop below runs to that; an error
  // (-1) yields no nodes.
  count = SendMessageA(list, LB_GETSELITEMS, static_cast<WPARAM>(count),
                       reinterpret_cast<LPARAM>(indices.data()));
  std::vector<INode*> nodes;
  for (LRESULT i = 0; i < count; i++)
    nodes.push_back(reinterpret_cast<INode*>(
        SendMessageA(list, LB_GETITEMDATA, static_cast<WPARAM>(indices[static_cast<size_t>(i)]), 0)));
  return nodes;
}

void refresh(HWND dialog, const NodePropertyTable& table) {
  // The resets come before the first node is shown; with an empty selection they are all that
  // happens.
  for (int b = 0; b < table.getBinderCount(); b++) table.getBinder(b)->reset(dialog);
  for (INode* node : selectedNodes(dialog))
    for (int b = 0; b < table.getBinderCount(); b++) table.getBinder(b)->showNode(dialog, node);
}

// The list selection becomes exactly the nodes of named set number set.
void selectSet(HWND dialog, int set) {
  HWND list = listOf(dialog);
  // Index -1 addresses all rows at once, so the old selection is cleared before the set's nodes
  // are added.
  SendMessageA(list, LB_SETSEL, FALSE, -1);
  Interface* core = GetCOREInterface();
  LRESULT count = SendMessageA(list, LB_GETCOUNT, 0, 0);
  for (LRESULT index = 0; index < count; index++) {
    auto* node = reinterpret_cast<INode*>(SendMessageA(list, LB_GETITEMDATA, static_cast<WPARAM>(index), 0));
    // Members of the set that the table's filter kept out of the list match no row and are passed
    // over.
    for (int i = 0; i < core->GetNamedSelSetItemCount(set); i++)
      if (core->GetNamedSelSetItem(set, i) == node) {
        SendMessageA(list, LB_SETSEL, TRUE, index);
        break;
      }
  }
}

// A message from a bound control, given to its binder once per selected node; controls the
// table does not know are ignored.
void controlEvent(HWND dialog, const NodePropertyTable& table, int controlId, UINT message) {
  NodePropertyBinder* binder = table.findBinder(controlId);
  if (binder == nullptr) return;
  // The boxes do not change by themselves: an unchecked or indeterminate box becomes checked.
  if (binder->getKind() == NodePropertyBinder::boolKind)
    CheckDlgButton(dialog, controlId,
                   IsDlgButtonChecked(dialog, controlId) == BST_CHECKED ? BST_UNCHECKED : BST_CHECKED);
  for (INode* node : selectedNodes(dialog)) binder->controlEvent(dialog, node, message);
}

// The values are written while the dialog and its selection still exist; EndDialog comes last.
// With nothing selected, no node is touched.
void close(HWND dialog, const NodePropertyTable& table) {
  for (INode* node : selectedNodes(dialog))
    for (int b = 0; b < table.getBinderCount(); b++) table.getBinder(b)->applyToNode(dialog, node);
  EndDialog(dialog, 0);
}

INT_PTR handle(HWND dialog, UINT message, WPARAM wParam, LPARAM lParam) {
  if (message == WM_INITDIALOG) {
    auto* table = reinterpret_cast<NodePropertyTable*>(lParam);
    // Stored before the lists are filled, so that messages sent to the dialog from here on find
    // the table.
    SetWindowLongPtrA(dialog, GWLP_USERDATA, lParam);
    fillNodeList(dialog, *table);
    fillSelectionSets(dialog);
    for (int b = 0; b < table->getBinderCount(); b++) table->getBinder(b)->setUpControl(dialog);
    refresh(dialog, *table);
    return TRUE;
  }
  NodePropertyTable* table = tableOf(dialog);
  // Messages that come before WM_INITDIALOG or after WM_DESTROY find no table and get the default
  // handling.
  if (table == nullptr) return FALSE;
  switch (message) {
    case WM_ACTIVATE:
      if (LOWORD(wParam) == WA_INACTIVE) {
        GetCOREInterface()->EnableAccelerators();
      } else {
        // Refilling puts the list selection back to the scene's, so one made in the dialog is lost
        // when another window has been active in between.
        fillNodeList(dialog, *table);
        fillSelectionSets(dialog);
        refresh(dialog, *table);
        // Pairs with EnableAccelerators above: the host's shortcuts are off just while the dialog
        // is active.
        GetCOREInterface()->DisableAccelerators();
      }
      return FALSE;
    case WM_COMMAND: {
      int id = LOWORD(wParam);
      if (id == NodePropertyTable::nodeListId) {
        if (HIWORD(wParam) == LBN_SELCHANGE) {
          // A selection made by hand need not match the named set shown, so the combo is cleared.
          // CB_SETCURSEL sends no CBN_SELCHANGE, so this does not come back as a set choice.
          SendDlgItemMessageA(dialog, NodePropertyTable::selectionSetId, CB_SETCURSEL,
                              static_cast<WPARAM>(-1), 0);
          refresh(dialog, *table);
        }
      } else if (id == NodePropertyTable::selectionSetId) {
        if (HIWORD(wParam) == CBN_SELCHANGE) {
          LRESULT index = SendDlgItemMessageA(dialog, id, CB_GETCURSEL, 0, 0);
          if (index >= 0) {
            selectSet(dialog, static_cast<int>(SendDlgItemMessageA(
                                  dialog, id, CB_GETITEMDATA, static_cast<WPARAM>(index), 0)));
            // LB_SETSEL sends no LBN_SELCHANGE, so the controls must be refreshed here.
            refresh(dialog, *table);
          }
        }
      } else if (id == NodePropertyTable::closeId || id == IDCANCEL) {
        // IDCANCEL, which Windows also sends for Esc, applies the values just as "Close" does.
        close(dialog, *table);
      } else {
        controlEvent(dialog, *table, id, message);
      }
      return TRUE;
    }
    case CC_SPINNER_CHANGE:
    case CC_COLOR_CHANGE:
      controlEvent(dialog, *table, LOWORD(wParam), message);
      return TRUE;
    case WM_CLOSE:
      close(dialog, *table);
      return TRUE;
    case WM_DESTROY:
      // A parent gets WM_DESTROY before its children are destroyed, so the binders let go of
      // controls that still exist.
      for (int b = 0; b < table->getBinderCount(); b++) table->getBinder(b)->releaseControl();
      SetWindowLongPtrA(dialog, GWLP_USERDATA, 0);
      return FALSE;
  }
  return FALSE;
}

}  // namespace

INT_PTR CALLBACK nodePropertiesDlgProc(HWND dialog, UINT message, WPARAM wParam, LPARAM lParam) {
  // A host callback: nothing may escape to the host's message loop.
  try {
    return handle(dialog, message, wParam, lParam);
  } catch (...) {
    return FALSE;
  }
}

int openNodePropertiesDialog() {
  Interface* core = GetCOREInterface();
  if (core->GetSelNodeCount() == 0) return -1;
  // The first selected node alone chooses the dialog; a node that evaluates to no object gets the
  // object dialog.
  Object* object = core->GetSelNode(0)->EvalWorldState(core->GetTime()).obj;
  const bool light = object && object->SuperClassID() == LIGHT_CLASS_ID;
  return showNodePropertiesDialog(light ? lightPropertyTable() : objectPropertyTable());
}

int showNodePropertiesDialog(const NodePropertyTable& table) {
  // The call returns only after EndDialog, so the table has to outlive just this call.
  DialogBoxParamA(moduleInstance(), MAKEINTRESOURCEA(table.dialogId), GetCOREInterface()->GetMainHWnd(),
                  nodePropertiesDlgProc, reinterpret_cast<LPARAM>(&table));
  return 0;
}
