// The object and light properties dialogs as a user works them: the listed nodes, the controls
// their values show, and what the dialog writes back to the nodes' user properties.
#include "renderer/nodepropertiesdialog.h"

#include "host/coreinterface.h"
#include "host/customcontrols.h"
#include "host/genlight.h"
#include "host/primitives.h"
#include "host/scene.h"
#include "renderer/krendermodule.h"
#include "renderer/nodeproperties.h"
#include "renderer/nodepropertiestemplates.h"

#include <windialogtemplate.h>
#include <winhooks.h>
#include <winuseraction.h>

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

namespace {

namespace hooks = kwin32::hooks;
namespace user = kwin32::user;
namespace templates = nodepropertiestemplates;

// An integer key with default 0, range 0..1000, edit field 747 and spinner 751; most multi-node
// tests work on it.
constexpr const char* surfaceId = "Kelo_GI_SurfaceID";

// An object of another superclass and class: a shape, a helper or the system object.
class OtherObject : public Object {
public:
  // Both ids are free to choose because the node lists filter on them; the tests need nothing else
  // from the object.
  OtherObject(SClass_ID superClass, Class_ID classId) : superClass(superClass), classId(classId) {}
  SClass_ID SuperClassID() override { return superClass; }
  Class_ID ClassID() override { return classId; }

private:
  SClass_ID superClass;
  Class_ID classId;
};

class NodePropertiesDialog : public ::testing::Test {
protected:
  // The core interface and the dialog hooks outlive a single test, so selection, recorded dialogs,
  // scripts and accelerator switches are reset here. The custom controls are set up first because
  // the templates name their window classes, such as SpinnerControl.
  void SetUp() override {
    InitCustomControls(nullptr);
    hooks::clearDialogScripts();
    hooks::clearDialogs();
    GetCOREInterface()->ClearNodeSelection();
    GetCOREInterface()->clearAcceleratorSwitches();
  }
  // The script that run leaves registered refers to run's own arguments, so it must not survive
  // into a later test.
  void TearDown() override { hooks::clearDialogScripts(); }

  INode* sphere(const char* name, INode* parent = nullptr) {
    return scene.CreateObjectNode(CreateSphereObject(1.0f, 8), name, parent);
  }
  INode* light(const char* name) { return scene.CreateObjectNode(new GenLight(OMNI_LGT), name); }
  // Replaces the scene's selection instead of adding to it. This is the scene's selection, which
  // the dialog reads when it opens; changing it does not touch the list of an open dialog.
  void select(std::initializer_list<INode*> nodes) {
    GetCOREInterface()->ClearNodeSelection();
    for (INode* node : nodes) GetCOREInterface()->SelectNode(node, 0);
  }

  // Opens the dialog of table from its template, runs script in it, and closes it with "Close"
  // unless the script ended it.
  void run(const NodePropertyTable& table, const std::function<void(HWND)>& script) {
    // The script has to be registered before the dialog opens, since the modal call below returns
    // only once the dialog has ended. It is found by the table's title, so that title must equal
    // the caption in the template.
    hooks::setDialogScript(table.title, [&](HWND dialog) {
      script(dialog);
      if (IsWindow(dialog)) user::click(GetDlgItem(dialog, NodePropertyTable::closeId));
    });
    // Only the object table has dialog id 147; any other table gets the light template.
    const void* words = table.dialogId == 147 ? static_cast<const void*>(templates::objectDialog.words)
                                               : static_cast<const void*>(templates::lightDialog.words);
    // One dialog procedure serves both tables and learns which one it shows from the init
    // parameter.
    DialogBoxIndirectParamA(nullptr, static_cast<LPCDLGTEMPLATEA>(words), nullptr,
                            nodePropertiesDlgProc, reinterpret_cast<LPARAM>(&table));
  }
  void runObjects(const std::function<void(HWND)>& script) { run(objectPropertyTable(), script); }

  static std::vector<std::string> listed(HWND dialog, bool selectedOnly = false) {
    HWND list = GetDlgItem(dialog, NodePropertyTable::nodeListId);
    std::vector<std::string> names;
    for (int i = 0; i < SendMessageA(list, LB_GETCOUNT, 0, 0); i++) {
      // LB_GETSEL answers a positive number for a selected row, 0 for an unselected one and
      // LB_ERR, which is negative, on failure; the last two are both skipped.
      if (selectedOnly && SendMessageA(list, LB_GETSEL, i, 0) <= 0) continue;
      // LB_GETTEXT takes no buffer size, so node names in these tests must stay below 64
      // characters.
      char text[64] = "";
      SendMessageA(list, LB_GETTEXT, i, reinterpret_cast<LPARAM>(text));
      names.push_back(text);
    }
    return names;
  }
  // A start index of -1 searches the list from the top. An unknown name gives LB_ERR, not a row.
  static int listIndex(HWND dialog, const char* name) {
    return static_cast<int>(SendDlgItemMessageA(dialog, NodePropertyTable::nodeListId,
                                                LB_FINDSTRINGEXACT, static_cast<WPARAM>(-1),
                                                reinterpret_cast<LPARAM>(name)));
  }
  static ISpinnerControl* spinner(HWND dialog, int id) { return GetISpinner(GetDlgItem(dialog, id)); }
  static std::string editText(HWND dialog, int id) {
    char text[64] = "";
    GetDlgItemTextA(dialog, id, text, sizeof text);
    return text;
  }
  // A click on the upper half of a spinner: one step up.
  static void stepUp(HWND dialog, int spinnerId) {
    // y = 1 lies in the upper half; the spinner set-up test uses y = 9 for a step down.
    user::clickAt(GetDlgItem(dialog, spinnerId), POINT{2, 1});
  }

  static int intProp(INode* node, const char* key) {
    // The start value lies outside the range of the integer keys tested here, so a lookup that
    // stores nothing cannot pass for a written value.
    int value = -12345;
    node->GetUserPropInt(key, value);
    return value;
  }
  static std::string textProp(INode* node, const char* key) {
    std::string text;
    node->GetUserPropString(key, text);
    return text;
  }
  static float floatProp(INode* node, const char* key) {
    float value = -12345.0f;
    node->GetUserPropFloat(key, value);
    return value;
  }

  HostScene scene;
};

TEST_F(NodePropertiesDialog, ListsFilteredNodesDepthFirstSelectedAsInTheScene) {
  INode* parent = sphere("b parent");
  sphere("c child", parent);
  INode* hidden = sphere("hidden");
  hidden->Hide(TRUE);
  sphere("unrendered")->SetRenderable(FALSE);
  INode* shape = scene.CreateObjectNode(new OtherObject(SHAPE_CLASS_ID, Class_ID(1, 0)), "shape");
  // System objects are told apart by class id: this one is listed, while the next one, with
  // another id, is not.
  scene.CreateObjectNode(new OtherObject(SYSTEM_CLASS_ID, Class_ID(0x92aab38c, 0)), "system");
  scene.CreateObjectNode(new OtherObject(SYSTEM_CLASS_ID, Class_ID(0x1234, 0)), "other system");
  scene.CreateObjectNode(new OtherObject(CAMERA_CLASS_ID, Class_ID(2, 0)), "camera");
  INode* lamp = light("lamp");
  INode* hiddenLamp = light("hidden lamp");
  // Hiding removes an object from the object list but not a light from the light list. The hidden
  // lamp is also expected ahead of the lamp created before it, so rows do not follow creation
  // order.
  hiddenLamp->Hide(TRUE);
  // The selection mixes an object and a light on purpose: each dialog must pick out only the node
  // that it lists.
  select({shape, lamp});

  runObjects([&](HWND dialog) {
    EXPECT_EQ(listed(dialog), (std::vector<std::string>{"b parent", "c child", "shape", "system"}));
    EXPECT_EQ(listed(dialog, true), (std::vector<std::string>{"shape"}));
  });
  run(lightPropertyTable(), [&](HWND dialog) {
    EXPECT_EQ(listed(dialog), (std::vector<std::string>{"hidden lamp", "lamp"}));
    EXPECT_EQ(listed(dialog, true), (std::vector<std::string>{"lamp"}));
  });
  ASSERT_EQ(hooks::dialogs().size(), 2u);
  EXPECT_EQ(hooks::dialogs()[0].caption, "Kelo object properties");
  EXPECT_EQ(hooks::dialogs()[1].caption, "Kelo light properties");
}

TEST_F(NodePropertiesDialog, SetsUpSpinnersAndTheSwatch) {
  INode* node = sphere("ball");
  select({node});
  // The spinner starts at 1, the lower limit of the range 1..2000000000, and not at the key's
  // default of 1500, because no node supplies a value.
  run(lightPropertyTable(), [&](HWND dialog) {
    // A sphere is no light: nothing is selected and the spinner keeps its set-up value.
    EXPECT_EQ(editText(dialog, 759), "1");
    // Changing a list box by message sends its parent no notification, so the test sends
    // LBN_SELCHANGE itself. Index -1 with FALSE deselects every row.
    SendDlgItemMessageA(dialog, NodePropertyTable::nodeListId, LB_SETSEL, FALSE, -1);
    SendMessageA(dialog, WM_COMMAND, MAKELONG(NodePropertyTable::nodeListId, LBN_SELCHANGE), 0);
    ISpinnerControl* subdivs = spinner(dialog, 767);
    EXPECT_FALSE(subdivs->IsEnabled());
    EXPECT_EQ(subdivs->GetIVal(), 1);
    // The range set at start-up holds even for a disabled spinner: -5 becomes 1.
    subdivs->SetValue(-5, FALSE);
    EXPECT_EQ(subdivs->GetIVal(), 1);
    EXPECT_EQ(spinner(dialog, 782)->GetFVal(), 0.0f);
  });
  runObjects([&](HWND dialog) {
    // Steps: 1 for integers, 0.1 for floats (from the shown 1.0 after moving down once).
    ISpinnerControl* samples = spinner(dialog, 717);
    // The ball has no such key, so the spinner starts at the default 2 and one step gives 3.
    stepUp(dialog, 717);
    EXPECT_EQ(samples->GetIVal(), 3);
    ISpinnerControl* brightness = spinner(dialog, 802);
    user::clickAt(GetDlgItem(dialog, 802), POINT{2, 9});
    EXPECT_NEAR(brightness->GetFVal(), 0.9f, 1e-6f);
    // With the rows deselected the swatch falls back to the button face colour. The two values
    // stepped above are already on the node, and closing with nothing selected must leave them
    // there, as the checks after the dialog show.
    SendDlgItemMessageA(dialog, NodePropertyTable::nodeListId, LB_SETSEL, FALSE, -1);
    SendMessageA(dialog, WM_COMMAND, MAKELONG(NodePropertyTable::nodeListId, LBN_SELCHANGE), 0);
    EXPECT_EQ(GetIColorSwatch(GetDlgItem(dialog, 879))->GetColor(), GetSysColor(COLOR_BTNFACE));
  });
  EXPECT_EQ(intProp(node, "Kelo_MoBlur_GeomSamples"), 3);
  EXPECT_FLOAT_EQ(floatProp(node, "Kelo_Matte_ShadowBrightness"), 0.9f);
}

TEST_F(NodePropertiesDialog, NoSelectionDisablesEveryControlAndWritesNothing) {
  INode* node = sphere("ball");
  // No node was selected in the scene, so the ball is listed but not picked.
  runObjects([&](HWND dialog) {
    const NodePropertyTable& table = objectPropertyTable();
    for (int i = 0; i < table.getBinderCount(); i++)
      EXPECT_FALSE(IsWindowEnabled(GetDlgItem(dialog, table.getBinder(i)->getControlId(0))))
          << table.getBinder(i)->key;
  });
  // The whole buffer is compared, so even a default written on closing would fail the test.
  std::string props;
  node->GetUserPropBuffer(props);
  EXPECT_EQ(props, "");
}

TEST_F(NodePropertiesDialog, DifferingValuesStayUnchangedUntilTheUserMovesTheControl) {
  struct Case {
    std::vector<int> held;
  };
  // In the second case the last value equals the first. A comparison that forgot an earlier
  // difference as soon as a later node matched would take 3, 5, 3 for a common value of 3.
  for (const Case& c : {Case{{3, 5}}, Case{{3, 5, 3}}}) {
    std::vector<INode*> nodes;
    GetCOREInterface()->ClearNodeSelection();
    for (size_t i = 0; i < c.held.size(); i++) {
      // The scene keeps the nodes of the first case, so the name carries the case's size: "n02"
      // and "n12", then "n03", "n13" and "n23".
      INode* node = sphere(("n" + std::to_string(i) + std::to_string(c.held.size())).c_str());
      node->SetUserPropInt(surfaceId, c.held[i]);
      GetCOREInterface()->SelectNode(node, 0);
      nodes.push_back(node);
    }
    runObjects([&](HWND dialog) {
      // Indeterminate is not disabled: the user can still set a common value, and the edit field
      // stays blank until then.
      EXPECT_TRUE(spinner(dialog, 751)->IsIndeterminate());
      EXPECT_TRUE(spinner(dialog, 751)->IsEnabled());
      EXPECT_EQ(editText(dialog, 747), "");
    });
    // Closing must skip an indeterminate control; otherwise one value would overwrite all the
    // others.
    for (size_t i = 0; i < nodes.size(); i++) EXPECT_EQ(intProp(nodes[i], surfaceId), c.held[i]);
  }
}

TEST_F(NodePropertiesDialog, MovingASpinnerWritesEverySelectedNodeAtOnce) {
  INode* a = sphere("a");
  INode* b = sphere("b");
  a->SetUserPropInt(surfaceId, 3);
  b->SetUserPropInt(surfaceId, 5);
  a->SetUserPropInt("Kelo_MoBlur_GeomSamples", 4);
  b->SetUserPropInt("Kelo_MoBlur_GeomSamples", 9);
  select({a, b});
  runObjects([&](HWND dialog) {
    // Both nodes, which held 3 and 5, must read 4 while the dialog is still open, so the write
    // comes from the spinner's change and not from closing.
    stepUp(dialog, 751);
    EXPECT_EQ(intProp(a, surfaceId), 4);
    EXPECT_EQ(intProp(b, surfaceId), 4);
    // The lowest control id of the table.
    ASSERT_EQ(objectPropertyTable().getControlTable().front().controlId, 717);
    // The text goes into edit field 715, while the binder is bound to spinner 717, the first entry
    // of the control table. The return character commits the number.
    user::type(GetDlgItem(dialog, 715), "7\r");
    EXPECT_EQ(intProp(a, "Kelo_MoBlur_GeomSamples"), 7);
    EXPECT_EQ(intProp(b, "Kelo_MoBlur_GeomSamples"), 7);
    // Untouched keys stay unwritten.
    EXPECT_FALSE(a->UserPropExists("Kelo_GI_Multipier"));
  });
  // The common value survives closing. The check for the unwritten key above has to run inside the
  // script, because closing can write values too, as the clamping test shows.
  EXPECT_EQ(intProp(a, surfaceId), 4);
  EXPECT_EQ(intProp(b, surfaceId), 4);
}

TEST_F(NodePropertiesDialog, ValuesAreClampedWhenWritten) {
  INode* typed = sphere("typed");
  select({typed});
  // 1500 is far above the upper limit of 1 for this key, so 1 is stored.
  runObjects([&](HWND dialog) { user::type(GetDlgItem(dialog, 777), "1500\r"); });
  EXPECT_EQ(floatProp(typed, "Kelo_Matte_Alpha"), 1.0f);

  INode* held = sphere("held");
  held->SetUserPropFloat("Kelo_Matte_Alpha", 2.5f);
  held->SetUserPropInt(surfaceId, 5000);
  // Reading does not clamp: the binder hands back the stored 2.5 although the range ends at 1.
  EXPECT_EQ(std::get<float>(objectPropertyTable().findBinder(781)->read(held)), 2.5f);
  select({held});
  // The empty script leaves every control alone. Opening and closing is enough to pull 2.5 down to
  // 1 and 5000 down to 1000, because a control with a definite value is written back on closing.
  runObjects([](HWND) {});
  EXPECT_EQ(floatProp(held, "Kelo_Matte_Alpha"), 1.0f);
  EXPECT_EQ(intProp(held, surfaceId), 1000);
}

TEST_F(NodePropertiesDialog, CheckBoxesFlipOnlyThroughTheDialog) {
  INode* on = sphere("on");
  INode* off = sphere("off");
  // Only this node stores the key; the other one falls back to the default of 1, so the two differ
  // and the box starts indeterminate.
  off->SetUserPropBool("Kelo_GI_Generate", FALSE);
  on->SetUserPropInt("Kelo_Matte_Enable", 7);
  select({on, off});
  runObjects([&](HWND dialog) {
    EXPECT_EQ(IsDlgButtonChecked(dialog, 723), static_cast<UINT>(BST_INDETERMINATE));
    // The first click on an indeterminate box checks it and the second unchecks it; it does not
    // return to indeterminate. Each click writes to both nodes at once.
    user::click(GetDlgItem(dialog, 723));
    EXPECT_EQ(IsDlgButtonChecked(dialog, 723), static_cast<UINT>(BST_CHECKED));
    EXPECT_EQ(textProp(on, "Kelo_GI_Generate"), "true");
    EXPECT_EQ(textProp(off, "Kelo_GI_Generate"), "true");
    user::click(GetDlgItem(dialog, 723));
    EXPECT_EQ(IsDlgButtonChecked(dialog, 723), static_cast<UINT>(BST_UNCHECKED));
    EXPECT_EQ(textProp(on, "Kelo_GI_Generate"), "false");
    EXPECT_EQ(textProp(off, "Kelo_GI_Generate"), "false");
    // 7 and the missing key's 0 differ: indeterminate; the box leaves them alone on closing.
    EXPECT_EQ(IsDlgButtonChecked(dialog, 876), static_cast<UINT>(BST_INDETERMINATE));
  });
  // The raw 7 is still there, not rewritten as "true", and the other node has not gained the key.
  EXPECT_EQ(intProp(on, "Kelo_Matte_Enable"), 7);
  EXPECT_FALSE(off->UserPropExists("Kelo_Matte_Enable"));

  // A positive value is stored as 1, anything else as 0.
  const NodePropertyBinder* box = objectPropertyTable().findBinder(876);
  // The first element spells out the pair type, and the plain braces after it take their type from
  // there.
  for (auto [value, stored] : {std::pair<int, const char*>{7, "true"}, {1, "true"}, {0, "false"},
                                {-3, "false"}}) {
    box->write(on, value);
    EXPECT_EQ(textProp(on, "Kelo_Matte_Enable"), stored) << value;
    EXPECT_EQ(std::get<int>(box->read(on)), value > 0 ? 1 : 0) << value;
  }
}

TEST_F(NodePropertiesDialog, ColoursAreStoredAsTextAndShownClamped) {
  const NodePropertyBinder* color = objectPropertyTable().findBinder(879);
  INode* node = sphere("matte");
  struct Case {
    const char* text;
    // Blanks around brackets, commas and numbers are accepted. Text with two channels, without
    // brackets or with a channel that is no number gives black as a whole, which is also this
    // key's default.
    Color expected;
  } cases[] = {
      {" [ 0.5 ,0.25,  1 ] ", Color(0.5f, 0.25f, 1.0f)},
      {"[0.5,0.25]", Color(0.0f, 0.0f, 0.0f)},
      {"0.5,0.25,1", Color(0.0f, 0.0f, 0.0f)},
      {"[x,0,0]", Color(0.0f, 0.0f, 0.0f)},
  };
  for (const Case& c : cases) {
    node->SetUserPropString("Kelo_Matte_ShadowColor", c.text);
    Color read = std::get<Color>(color->read(node));
    EXPECT_EQ(read.r, c.expected.r) << c.text;
    EXPECT_EQ(read.g, c.expected.g) << c.text;
    EXPECT_EQ(read.b, c.expected.b) << c.text;
  }
  color->write(node, Color(0.5f, 0.25f, 1.0f));
  std::string text;
  node->GetUserPropString("Kelo_Matte_ShadowColor", text);
  // Written text has no blanks and no trailing zeros, so 1.0 is stored as "1".
  EXPECT_EQ(text, "[0.5,0.25,1]");

  // Channels are clamped first and then rounded: 1.2 gives 255, -0.5 gives 0, and 0.5 * 255 =
  // 127.5 goes up to 128.
  EXPECT_EQ(ColorPropertyBinder::toColorRef(Color(1.2f, -0.5f, 0.5f)), RGB(255, 0, 128));

  // An out-of-range channel is shown as full, not wrapped, and written back as 1.
  node->SetUserPropString("Kelo_Matte_ShadowColor", "[1.2,0,0]");
  select({node});
  runObjects([&](HWND dialog) {
    EXPECT_EQ(GetIColorSwatch(GetDlgItem(dialog, 879))->GetColor(), RGB(255, 0, 0));
  });
  // Nobody touched the swatch: closing alone replaced 1.2 by 1.
  node->GetUserPropString("Kelo_Matte_ShadowColor", text);
  EXPECT_EQ(text, "[1,0,0]");

  // A colour the user picks goes to every selected node.
  INode* other = sphere("other");
  // The first node now holds [1,0,0] and the new one has no key and counts as black, so the
  // colours differ and the swatch shows the button face colour.
  select({node, other});
  runObjects([&](HWND dialog) {
    EXPECT_EQ(GetIColorSwatch(GetDlgItem(dialog, 879))->GetColor(), GetSysColor(COLOR_BTNFACE));
    // Passing TRUE makes the swatch report the change as a user's pick would. 51 / 255 = 0.2 and
    // 255 / 255 = 1, hence the text "[0,0.2,1]".
    GetIColorSwatch(GetDlgItem(dialog, 879))->SetColor(RGB(0, 51, 255), TRUE);
  });
  for (INode* n : {node, other}) {
    n->GetUserPropString("Kelo_Matte_ShadowColor", text);
    EXPECT_EQ(text, "[0,0.2,1]");
  }
}

TEST_F(NodePropertiesDialog, MissingKeysShowTheirDefaults) {
  INode* node = sphere("plain");
  select({node});
  runObjects([&](HWND dialog) {
    EXPECT_EQ(editText(dialog, 715), "2");
    // Float fields show three decimals; integer fields show none. Check boxes 742 and 876 differ
    // because their defaults are 1 and 0.
    EXPECT_EQ(editText(dialog, 777), "1.000");
    EXPECT_EQ(IsDlgButtonChecked(dialog, 742), static_cast<UINT>(BST_CHECKED));
    EXPECT_EQ(IsDlgButtonChecked(dialog, 876), static_cast<UINT>(BST_UNCHECKED));
    EXPECT_EQ(GetIColorSwatch(GetDlgItem(dialog, 879))->GetColor(), RGB(0, 0, 0));
  });
}

TEST_F(NodePropertiesDialog, SelectionSetsListSelectionAndFocus) {
  INode* a = sphere("a");
  INode* b = sphere("b");
  INode* c = sphere("c");
  a->SetUserPropInt(surfaceId, 1);
  b->SetUserPropInt(surfaceId, 2);
  c->SetUserPropInt(surfaceId, 2);
  Tab<INode*> pair;
  pair.Append(1, &b);
  pair.Append(1, &c);
  Tab<INode*> single;
  single.Append(1, &a);
  // The sets are added against alphabetical order, so that a row of the combo box and the index of
  // its set differ.
  ASSERT_TRUE(GetCOREInterface()->AddNewNamedSelSet(pair, "z pair"));
  ASSERT_TRUE(GetCOREInterface()->AddNewNamedSelSet(single, "a single"));
  select({a});
  runObjects([&](HWND dialog) {
    HWND combo = GetDlgItem(dialog, NodePropertyTable::selectionSetId);
    ASSERT_EQ(SendMessageA(combo, CB_GETCOUNT, 0, 0), 2);
    // Rows are sorted by name, and the item data keeps the index of the set in the core interface:
    // row 0 is "a single" with index 1, row 1 is "z pair" with index 0. Picking must go through
    // the item data and not the row.
    EXPECT_EQ(SendMessageA(combo, CB_GETITEMDATA, 0, 0), 1);
    EXPECT_EQ(SendMessageA(combo, CB_GETITEMDATA, 1, 0), 0);

    // Row 1 is "z pair", so b and c become selected; both hold 2, which gives the spinner a
    // definite value.
    user::pickComboItem(combo, 1);
    EXPECT_EQ(listed(dialog, true), (std::vector<std::string>{"b", "c"}));
    EXPECT_EQ(spinner(dialog, 751)->GetIVal(), 2);
    EXPECT_FALSE(spinner(dialog, 751)->IsIndeterminate());

    // Selecting rows by hand clears the combo box, since the list no longer stands for the set
    // picked there. a holds 1 and b holds 2, so the spinner turns indeterminate.
    user::selectListItems(GetDlgItem(dialog, NodePropertyTable::nodeListId),
                          {listIndex(dialog, "a"), listIndex(dialog, "b")});
    EXPECT_EQ(SendMessageA(combo, CB_GETCURSEL, 0, 0), CB_ERR);
    EXPECT_TRUE(spinner(dialog, 751)->IsIndeterminate());

    // Regaining the focus rebuilds from the scene: a new node, the scene's selection, a new set.
    INode* d = sphere("d");
    select({d});
    Tab<INode*> none;
    GetCOREInterface()->AddNewNamedSelSet(none, "m empty");
    // The switches recorded since the dialog opened are dropped, so that the check below sees only
    // those of the two messages that follow.
    GetCOREInterface()->clearAcceleratorSwitches();
    SendMessageA(dialog, WM_ACTIVATE, WA_INACTIVE, 0);
    // Losing the focus turns the accelerators on and regaining it turns them off, hence {true,
    // false}. Regaining it also refills list and combo box: the empty set counts as a third entry,
    // and d shows the default 0.
    SendMessageA(dialog, WM_ACTIVATE, WA_ACTIVE, 0);
    EXPECT_EQ(listed(dialog), (std::vector<std::string>{"a", "b", "c", "d"}));
    EXPECT_EQ(listed(dialog, true), (std::vector<std::string>{"d"}));
    EXPECT_EQ(SendMessageA(combo, CB_GETCOUNT, 0, 0), 3);
    EXPECT_EQ(spinner(dialog, 751)->GetIVal(), 0);
    EXPECT_EQ(GetCOREInterface()->acceleratorSwitches(), (std::vector<bool>{true, false}));
    EXPECT_FALSE(GetCOREInterface()->GetAcceleratorState());
  });
  // Neither the indeterminate selection of a and b nor the rebuild wrote to them; on closing only
  // d was selected.
  EXPECT_EQ(intProp(a, surfaceId), 1);
  EXPECT_EQ(intProp(b, surfaceId), 2);
}

TEST_F(NodePropertiesDialog, MessagesFromUnboundControlsAreIgnored) {
  INode* node = sphere("ball");
  select({node});
  runObjects([&](HWND dialog) {
    // The ids are chosen around the table: 715 is an edit field that no binder is bound to, 1000
    // falls into a gap, and 1111 is one past the highest bound id. All must fit the 16-bit low
    // word that MAKELONG fills.
    for (int id : {0, 715, 1000, 1111, 60000}) {
      SendMessageA(dialog, WM_COMMAND, MAKELONG(id, BN_CLICKED), 0);
      SendMessageA(dialog, CC_SPINNER_CHANGE, MAKELONG(id, 0), 0);
      SendMessageA(dialog, CC_COLOR_CHANGE, MAKELONG(id, 1), 0);
    }
    // The buffer is checked before the script ends, because the click on "Close" that follows may
    // write values itself.
    std::string props;
    node->GetUserPropBuffer(props);
    EXPECT_EQ(props, "");
  });
}

TEST_F(NodePropertiesDialog, TheTemplatesHoldEveryBoundControl) {
  struct Case {
    const NodePropertyTable* table;
    const void* words;
    size_t size;
  } cases[] = {
      {&objectPropertyTable(), templates::objectDialog.words, sizeof templates::objectDialog.words},
      {&lightPropertyTable(), templates::lightDialog.words, sizeof templates::lightDialog.words},
  };
  for (const Case& c : cases) {
    kwin32::DialogTemplate parsed;
    ASSERT_TRUE(kwin32::parseDialogTemplate(c.words, c.size, parsed));
    EXPECT_EQ(parsed.title, c.table->title);
    // An id without an item gives "missing", which equals no class name, so a failed comparison
    // tells an absent control from one of the wrong class.
    auto classOf = [&](int id) -> std::string {
      for (const kwin32::DialogItem& item : parsed.items)
        if (static_cast<int>(item.id) == id) return item.className;
      return "missing";
    };
    EXPECT_EQ(classOf(NodePropertyTable::nodeListId), "ListBox");
    EXPECT_EQ(classOf(NodePropertyTable::selectionSetId), "ComboBox");
    EXPECT_EQ(classOf(NodePropertyTable::closeId), "Button");
    for (int i = 0; i < c.table->getBinderCount(); i++) {
      const NodePropertyBinder* binder = c.table->getBinder(i);
      // Number binders need two items in the template. Only the spinner is reported by
      // getControlId, so the edit field has to be looked up through the concrete binder type; a
      // wrong kind here would make the cast invalid.
      switch (binder->getKind()) {
        case NodePropertyBinder::intKind:
          EXPECT_EQ(classOf(binder->getControlId(0)), "SpinnerControl") << binder->key;
          EXPECT_EQ(classOf(static_cast<const IntPropertyBinder*>(binder)->editId), "CustEdit");
          break;
        case NodePropertyBinder::floatKind:
          EXPECT_EQ(classOf(binder->getControlId(0)), "SpinnerControl") << binder->key;
          EXPECT_EQ(classOf(static_cast<const FloatPropertyBinder*>(binder)->editId), "CustEdit");
          break;
        case NodePropertyBinder::boolKind:
          // A check box is a Button in a dialog template; only its style sets it apart from a push
          // button, and the style is not compared.
          EXPECT_EQ(classOf(binder->getControlId(0)), "Button") << binder->key;
          break;
        case NodePropertyBinder::colorKind:
          EXPECT_EQ(classOf(binder->getControlId(0)), "ColorSwatch") << binder->key;
          break;
      }
    }
  }
}

}  // namespace
