/*
 * Generates dialog templates from parameter block definitions and checks them at three depths. One
 * test compares raw bytes with a template written field by field, the layout tests parse the
 * template and compare its items with a table, and the last ones create windows and edit the block
 * through them. An Owner holds the block made from a test's definitions, the generator reads that
 * block, and a TemplatePtr owns the result. Positions are in dialog units until the window test
 * converts them to pixels.
 */
#include "foundation/pb2templategenerator.h"

#include "foundation/dialogtemplatebuilder.h"
#include "foundation/pb2extracontrol.h"

#include "host/coreinterface.h"
#include "host/customcontrols.h"
#include "host/paramblock.h"
#include "host/parammap2.h"
#include "host/paramtable.h"
#include "host/rollupwindow.h"

#include "templatewriter.h"
#include "windialogtemplate.h"
#include "winuseraction.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

namespace {

// A block over definitions made in the test; the definitions live as long as the block.
class Owner : public ReferenceTarget {
public:
  // desc is complete before the body hands its address to the new block. The block pointer is then
  // stored through SetReference, the only place that assigns it.
  explicit Owner(std::vector<ParamDef> defs) : desc(1, "test", 0, nullptr, 0, 0, 0, 0, std::move(defs)) {
    ReplaceReference(0, CreateParameterBlock2(&desc, this));
  }
  // Has to happen in this destructor: virtual calls still reach Owner's overrides here, and desc,
  // which the block was made from, is destroyed only after the body.
  ~Owner() override { DeleteAllRefs(); }
  int NumRefs() override { return 1; }
  RefTargetHandle GetReference(int) override { return block; }
  void SetReference(int, RefTargetHandle target) override { block = static_cast<IParamBlock2 *>(target); }
  RefResult NotifyRefChanged(const Interval &, RefTargetHandle, PartID &, RefMessage) override { return REF_SUCCEED; }
  int NumParamBlocks() override { return 1; }
  IParamBlock2 *GetParamBlock(int i) override { return i == 0 ? block : nullptr; }
  ParamBlockDesc2 desc;
  IParamBlock2 *block = nullptr;
};

// A ParamDef has only a raw pointer to its control ids, so the static tables keep them until the
// program ends, long after the caller's list is gone. No ids give a count of 0 and a null pointer.
// Spinner ids come in pairs, the edit first and its spinner second.
ParamDef param(ParamID id, const char *name, ParamType2 type, ControlType2 control, const std::vector<int> &ids) {
  static std::vector<std::unique_ptr<std::vector<int>>> idTables;
  idTables.push_back(std::make_unique<std::vector<int>>(ids));
  ParamDef def = paramDef(id, name, type);
  def.ctrl_type = control;
  def.ctrl_count = static_cast<int>(ids.size());
  def.ctrl_IDs = ids.empty() ? nullptr : idTables.back()->data();
  return def;
}

// Returns a template through ReleaseDlgTemplate, also when an ASSERT leaves the test early.
struct TemplateDeleter {
  void operator()(DLGTEMPLATE *t) const { Pb2TemplateGenerator::ReleaseDlgTemplate(t); }
};
using TemplatePtr = std::unique_ptr<DLGTEMPLATE, TemplateDeleter>;

// Reads a template as the platform reads one from plain memory: trusted to be whole.
kwin32::DialogTemplate parse(const DLGTEMPLATE *t) {
  kwin32::DialogTemplate parsed;
  // A template carries no length. SIZE_MAX minus the address is a size with which address plus
  // size does not wrap.
  EXPECT_TRUE(kwin32::parseDialogTemplate(t, SIZE_MAX - reinterpret_cast<uintptr_t>(t), parsed));
  return parsed;
}

// The generator adds the same 94 dots whatever the width of the label, 57 or 197 units alike.
std::string dots(std::string text) { return text + std::string(94, '.'); }

// The field-by-field layout of the platform's extended template.
void writeItem(kwin32::testing::TemplateWriter &out, DWORD style, short x, short y, short cx, short cy, WORD id,
               const char *className, WORD atom, const std::string &text) {
  // Items start on a DWORD boundary; without the padding the fields after a text could be
  // misplaced.
  out.align();
  out.dword(0);
  out.dword(0);
  out.dword(style);
  for (short v : {x, y, cx, cy}) out.word(static_cast<WORD>(v));
  // The id is a DWORD in the extended format, written here as its low word and a zero high word.
  out.word(id);
  out.word(0);
  // The class is stored either as a name or as the ordinal of a predefined class, such as 0x0082
  // for Static.
  if (className) out.text(className);
  else out.ordinal(atom);
  out.text(text);
  out.word(0);
}

TEST(Pb2TemplateGenerator, OneFloatParameterIsByteExact) {
  Owner owner({param(0, "multiplier", TYPE_FLOAT, TYPE_SPINNER, {200, 201})});
  TemplatePtr generated(Pb2TemplateGenerator::GenerateTemplate(owner.block, "Params", 217));
  ASSERT_NE(generated, nullptr);

  kwin32::testing::TemplateWriter out;
  out.word(1);
  out.word(0xFFFF);
  out.dword(0);
  out.dword(0);
  out.dword(WS_CHILD | WS_VISIBLE | DS_SETFONT | DS_3DLOOK);
  out.word(3);
  for (short v : {0, 0, 217, 22}) out.word(static_cast<WORD>(v));
  out.word(0);
  out.word(0);
  out.text("Params");
  // The font fields, from the point size to the face name, are there only because the style has
  // DS_SETFONT. Italic and character set take one byte each, hence the two single bytes.
  out.word(8);
  out.word(400);
  out.bytes.push_back(0);
  out.bytes.push_back(1);
  out.text("MS Shell Dlg");
  // The columns use up the width of 217: the label covers 4 to 163, the edit 165 to 203 and the
  // spinner 205 to 213, with gaps of 2 and a right margin of 4. The label's id is 4000 plus the
  // first control id.
  writeItem(out, 0x1000000C, 4, 5, 159, 10, 4200, nullptr, 0x0082, dots("multiplier"));
  writeItem(out, 0x50010000, 165, 5, 38, 10, 200, "CustEdit", 0, "title");
  writeItem(out, 0x50010000, 205, 5, 8, 10, 201, "SpinnerControl", 0, "title");

  // Only as many bytes as expected are compared, since the template does not tell its size. An
  // extra item would still show in the header's item count.
  std::vector<BYTE> actual(reinterpret_cast<const BYTE *>(generated.get()),
                           reinterpret_cast<const BYTE *>(generated.get()) + out.bytes.size());
  EXPECT_EQ(actual, out.bytes);
}

TEST(DialogTemplateBuilder, HeaderAddsTheFontStyleAndTextsAreCutAndTerminated) {
  DialogTemplateBuilder builder;
  std::string longTitle(600, 't');
  builder.begin(longTitle.c_str(), 1, 2, 50, 60, WS_CHILD, WS_EX_TOOLWINDOW, 0);
  // A y of -1 leaves the placing to the builder, which puts the first item at 5. The ids are given
  // out from 1001.
  int first = builder.addItem(DialogTemplateBuilder::kindStatic, nullptr, WS_VISIBLE, nullptr, 4, -1, 20, 10, -1);
  builder.addItem(DialogTemplateBuilder::kindEdit, "", WS_VISIBLE, std::string(200, 'c').c_str(), 4, 30, 20, 10, 40);
  EXPECT_EQ(builder.item(first).id, 1001);
  EXPECT_EQ(builder.item(first).y, 5);
  // The bottom follows the last argument of addItem, not the item's height of 10: 30 + 40 and a
  // gap of 2 make 72.
  EXPECT_EQ(builder.getBottom(), 72);
  // With false the dialog keeps the height of 60 given to begin, although the items reach down to
  // 72.
  std::unique_ptr<DLGTEMPLATE, TemplateDeleter> built(builder.build(false, 10));
  kwin32::DialogTemplate parsed = parse(built.get());
  builder.clear();
  EXPECT_EQ(parsed.style, static_cast<DWORD>(WS_CHILD | DS_SETFONT));
  EXPECT_EQ(parsed.exStyle, static_cast<DWORD>(WS_EX_TOOLWINDOW));
  EXPECT_EQ(parsed.cy, 60);
  EXPECT_EQ(parsed.title, std::string(511, 't'));
  ASSERT_EQ(parsed.items.size(), 2u);
  EXPECT_EQ(parsed.items[0].text, "");
  EXPECT_EQ(parsed.items[0].classAtom, 0x0082);
  EXPECT_EQ(parsed.items[1].className, std::string(127, 'c'));
  EXPECT_EQ(parsed.items[1].id, 1002u);
}

// For a predefined class both the atom and the name the parser gives it are set. An atom of 0
// means that the template itself names the class.
struct Expected {
  const char *className;
  WORD atom;
  short x, y, cx, cy;
  DWORD id;
  std::string text;
  DWORD style;
};

// Items are listed in template order, which for several values runs from the last axis back to the
// first.
struct LayoutCase {
  const char *name;
  int width;
  std::vector<ParamDef> params;
  std::vector<Expected> items;
  short height;
};

// All five include WS_VISIBLE, 0x10000000. The low bits belong to the window class, so the 3 in
// the check box style and the 3 in the combo box style are unrelated.
constexpr DWORD label = 0x1000000C, edit = 0x50010000, plain = 0x10000000, check = 0x10000023, combo = 0x10000003;

// Rows are 12 units apart and the dialog is 10 units higher than its rows: 22 for one, 34 for two,
// 58 for four. A drop-down row takes 13, so together with a spinner row it makes 10 + 13 + 12 =
// 35. Axis labels have the id 6000 plus the first control id, shared by all axes of the row.
std::vector<LayoutCase> layoutCases() {
  // A spinner with two, four or six ids gives a row of one, two or three values; none, three or
  // eight ids give no row and take no space, and neither do radio buttons. A check box named like
  // the map before it plus _on joins the map's row, and texmap_diffuse_multiplier joins after it.
  // bump_amount does not begin with the map's name and gets its own row.
  return {
      {"OneValueSpinner",
       217,
       {param(0, "multiplier", TYPE_FLOAT, TYPE_SPINNER, {200, 201})},
       {{"Static", 0x82, 4, 5, 159, 10, 4200, dots("multiplier"), label},
        {"CustEdit", 0, 165, 5, 38, 10, 200, "title", edit},
        {"SpinnerControl", 0, 205, 5, 8, 10, 201, "title", edit}},
       22},
      {"NarrowRolloutHasShortEdits",
       199,
       {param(0, "max_depth", TYPE_INT, TYPE_SPINNER, {200, 201})},
       {{"Static", 0x82, 4, 5, 153, 10, 4200, dots("max depth"), label},
        {"CustEdit", 0, 159, 5, 26, 10, 200, "title", edit},
        {"SpinnerControl", 0, 187, 5, 8, 10, 201, "title", edit}},
       22},
      {"ThreeValueSpinner",
       217,
       {param(0, "offset", TYPE_POINT3, TYPE_SPINNER, {300, 301, 302, 303, 304, 305})},
       {{"Static", 0x82, 4, 5, 59, 10, 4300, dots("offset"), label},
        {"CustEdit", 0, 175, 5, 28, 10, 304, "title", edit},
        {"SpinnerControl", 0, 205, 5, 8, 10, 305, "title", edit},
        {"Static", 0x82, 165, 5, 10, 10, 6300, "Z:", label},
        {"CustEdit", 0, 125, 5, 28, 10, 302, "title", edit},
        {"SpinnerControl", 0, 155, 5, 8, 10, 303, "title", edit},
        {"Static", 0x82, 115, 5, 10, 10, 6300, "Y:", label},
        {"CustEdit", 0, 75, 5, 28, 10, 300, "title", edit},
        {"SpinnerControl", 0, 105, 5, 8, 10, 301, "title", edit},
        {"Static", 0x82, 65, 5, 10, 10, 6300, "X:", label}},
       22},
      {"TwoValueSpinner",
       217,
       {param(0, "uv", TYPE_POINT3, TYPE_SPINNER, {300, 301, 302, 303})},
       {{"Static", 0x82, 4, 5, 109, 10, 4300, dots("uv"), label},
        {"CustEdit", 0, 175, 5, 28, 10, 302, "title", edit},
        {"SpinnerControl", 0, 205, 5, 8, 10, 303, "title", edit},
        {"Static", 0x82, 165, 5, 10, 10, 6300, "Y:", label},
        {"CustEdit", 0, 125, 5, 28, 10, 300, "title", edit},
        {"SpinnerControl", 0, 155, 5, 8, 10, 301, "title", edit},
        {"Static", 0x82, 115, 5, 10, 10, 6300, "X:", label}},
       22},
      {"CheckBoxSwatchAndButtonsOnRowsOfTwelve",
       217,
       {param(0, "use_cache", TYPE_BOOL, TYPE_SINGLECHEKBOX, {10}),
        param(1, "tint", TYPE_RGBA, TYPE_COLORSWATCH, {11}),
        param(2, "target", TYPE_INODE, TYPE_PICKNODEBUTTON, {12}),
        param(3, "override_mtl", TYPE_MTL, TYPE_MTLBUTTON, {13})},
       {{"Static", 0x82, 4, 5, 197, 10, 4010, dots("use cache"), label},
        {"Button", 0x80, 203, 5, 9, 10, 10, "", check},
        {"Static", 0x82, 4, 17, 159, 10, 4011, dots("tint"), label},
        {"ColorSwatch", 0, 165, 17, 48, 10, 11, "", plain},
        {"Static", 0x82, 4, 29, 77, 10, 4012, dots("target"), label},
        {"CustButton", 0, 83, 29, 130, 10, 12, "target", plain},
        {"Static", 0x82, 4, 41, 77, 10, 4013, dots("override mtl"), label},
        {"CustButton", 0, 83, 41, 130, 10, 13, "override_mtl", plain}},
       58},
      {"DropDownSitsOneUnitHigherAndItsRowIsThirteen",
       217,
       {param(0, "mode", TYPE_INT, TYPE_INTLISTBOX, {20}), param(1, "gain", TYPE_FLOAT, TYPE_SPINNER, {21, 22})},
       {{"Static", 0x82, 4, 5, 77, 10, 4020, dots("mode"), label},
        {"ComboBox", 0x85, 83, 4, 130, 200, 20, "mode", combo},
        {"Static", 0x82, 4, 18, 159, 10, 4021, dots("gain"), label},
        {"CustEdit", 0, 165, 18, 38, 10, 21, "title", edit},
        {"SpinnerControl", 0, 205, 18, 8, 10, 22, "title", edit}},
       35},
      {"MapWithCheckBoxAndAmountOnOneRow",
       217,
       {param(0, "texmap_diffuse", TYPE_TEXMAP, TYPE_TEXMAPBUTTON, {400}),
        param(1, "texmap_diffuse_on", TYPE_BOOL, TYPE_SINGLECHEKBOX, {401}),
        param(2, "texmap_diffuse_multiplier", TYPE_FLOAT, TYPE_SPINNER, {402, 403}),
        param(3, "use_cache", TYPE_BOOL, TYPE_SINGLECHEKBOX, {404})},
       {{"Static", 0x82, 4, 5, 57, 10, 4400, dots("diffuse"), label},
        {"CustButton", 0, 63, 5, 100, 10, 400, "texmap_diffuse", plain},
        {"Button", 0x80, 165, 5, 8, 10, 401, "", check},
        {"CustEdit", 0, 175, 5, 28, 10, 402, "title", edit},
        {"SpinnerControl", 0, 205, 5, 8, 10, 403, "title", edit},
        {"Static", 0x82, 4, 17, 197, 10, 4404, dots("use cache"), label},
        {"Button", 0x80, 203, 17, 9, 10, 404, "", check}},
       34},
      // The prefix is cut only in its own case; belonging ignores case.
      {"MapWithCheckBox",
       217,
       {param(0, "Texmap_bump", TYPE_TEXMAP, TYPE_TEXMAPBUTTON, {400}),
        param(1, "texmap_BUMP_on", TYPE_BOOL, TYPE_SINGLECHEKBOX, {401}),
        param(2, "bump_amount", TYPE_FLOAT, TYPE_SPINNER, {402, 403})},
       {{"Static", 0x82, 4, 5, 95, 10, 4400, dots("Texmap bump"), label},
        {"CustButton", 0, 101, 5, 100, 10, 400, "Texmap_bump", plain},
        {"Button", 0x80, 203, 5, 9, 10, 401, "", check},
        {"Static", 0x82, 4, 17, 159, 10, 4402, dots("bump amount"), label},
        {"CustEdit", 0, 165, 17, 38, 10, 402, "title", edit},
        {"SpinnerControl", 0, 205, 17, 8, 10, 403, "title", edit}},
       34},
      {"MapFollowedByAnUnrelatedCheckBox",
       217,
       {param(0, "texmap_env", TYPE_TEXMAP, TYPE_TEXMAPBUTTON, {400}),
        param(1, "use_env", TYPE_BOOL, TYPE_SINGLECHEKBOX, {401})},
       {{"Static", 0x82, 4, 5, 77, 10, 4400, dots("env"), label},
        {"CustButton", 0, 83, 5, 130, 10, 400, "texmap_env", plain},
        {"Static", 0x82, 4, 17, 197, 10, 4401, dots("use env"), label},
        {"Button", 0x80, 203, 17, 9, 10, 401, "", check}},
       34},
      {"ParametersWithoutARowAddNothing",
       217,
       {param(0, "hidden", TYPE_FLOAT, TYPE_SPINNER, {}),
        param(1, "choice", TYPE_INT, TYPE_RADIO, {30, 31}),
        param(2, "odd", TYPE_FLOAT, TYPE_SPINNER, {32, 33, 34}),
        param(3, "many", TYPE_POINT3, TYPE_SPINNER, {35, 36, 37, 38, 39, 40, 41, 42}),
        param(4, "amount", TYPE_FLOAT, TYPE_SPINNER, {50, 51})},
       {{"Static", 0x82, 4, 5, 159, 10, 4050, dots("amount"), label},
        {"CustEdit", 0, 165, 5, 38, 10, 50, "title", edit},
        {"SpinnerControl", 0, 205, 5, 8, 10, 51, "title", edit}},
       22},
  };
}

TEST(Pb2TemplateGenerator, RowLayouts) {
  for (const LayoutCase &c : layoutCases()) {
    SCOPED_TRACE(c.name);
    Owner owner(c.params);
    TemplatePtr generated(Pb2TemplateGenerator::GenerateTemplate(owner.block, "Rollout", c.width));
    ASSERT_NE(generated, nullptr);
    kwin32::DialogTemplate parsed = parse(generated.get());
    EXPECT_EQ(parsed.cx, c.width);
    EXPECT_EQ(parsed.cy, c.height);
    // An ASSERT, because the loop below indexes both lists with the same i.
    ASSERT_EQ(parsed.items.size(), c.items.size());
    for (size_t i = 0; i < c.items.size(); ++i) {
      SCOPED_TRACE(i);
      const kwin32::DialogItem &item = parsed.items[i];
      const Expected &e = c.items[i];
      EXPECT_EQ(item.className, e.className);
      EXPECT_EQ(item.classAtom, e.atom);
      EXPECT_EQ(item.x, e.x);
      EXPECT_EQ(item.y, e.y);
      EXPECT_EQ(item.cx, e.cx);
      EXPECT_EQ(item.cy, e.cy);
      EXPECT_EQ(item.id, e.id);
      EXPECT_EQ(item.text, e.text);
      EXPECT_EQ(item.style, e.style);
    }
  }
}

TEST(Pb2TemplateGenerator, LabelIsCutAt511Characters) {
  std::string name(600, 'n');
  Owner owner({param(0, name.c_str(), TYPE_BOOL, TYPE_SINGLECHEKBOX, {10})});
  TemplatePtr generated(Pb2TemplateGenerator::GenerateTemplate(owner.block, "Rollout", 217));
  kwin32::DialogTemplate parsed = parse(generated.get());
  ASSERT_EQ(parsed.items.size(), 2u);
  // The cut applies to name and dots together: the 600 letters alone exceed 511, so no dot is
  // left.
  EXPECT_EQ(parsed.items[0].text, std::string(511, 'n'));
}

TEST(Pb2TemplateGenerator, NullBlockGivesNullAndNullIsReleased) {
  EXPECT_EQ(Pb2TemplateGenerator::GenerateTemplate(nullptr, "Rollout", 217), nullptr);
  EXPECT_EQ(Pb2TemplateGenerator::GenerateTemplateEx(nullptr, "Rollout", 217, nullptr, 0), nullptr);
  Pb2TemplateGenerator::ReleaseDlgTemplate(nullptr);
}

// The caption is kept as a pointer, so it must outlive the object; the test passes literals.
class Extra : public Pb2ExtraControl {
public:
  Extra(int kind, const char *caption, int id) : kind(kind), caption(caption), id(id) {}
  int getKind() override { return kind; }
  const char *getCaption() override { return caption; }
  int getId() override { return id; }
  int kind;
  const char *caption;
  int id;
};

TEST(Pb2TemplateGenerator, OnlyPushButtonExtrasAreAddedBelowTheRows) {
  Owner owner({param(0, "multiplier", TYPE_FLOAT, TYPE_SPINNER, {200, 201})});
  Extra reset(1, "Reset", 900), other(2, "Other", 901);
  // The control of kind 2 and the null entry come first, so skipping them must not end the walk
  // before the button is reached.
  Pb2ExtraControl *controls[] = {&other, nullptr, &reset};
  TemplatePtr generated(Pb2TemplateGenerator::GenerateTemplateEx(owner.block, "Rollout", 217, controls, 3));
  kwin32::DialogTemplate parsed = parse(generated.get());
  ASSERT_EQ(parsed.items.size(), 4u);
  // Index 3 follows the label, edit and spinner of the only row. The button starts at 5 + 12 = 17,
  // leaves 4 units on each side, 217 - 8 = 209, and adds a row to the height, 22 + 12 = 34.
  const kwin32::DialogItem &button = parsed.items[3];
  EXPECT_EQ(button.className, "Button");
  EXPECT_EQ(button.classAtom, 0);
  EXPECT_EQ(button.style, static_cast<DWORD>(WS_VISIBLE));
  EXPECT_EQ(button.x, 4);
  EXPECT_EQ(button.y, 17);
  EXPECT_EQ(button.cx, 209);
  EXPECT_EQ(button.cy, 10);
  EXPECT_EQ(button.id, 900u);
  EXPECT_EQ(button.text, "Reset");
  EXPECT_EQ(parsed.cy, 34);
}

TEST(Pb2TemplateGenerator, AnEmptyBlockIsTheMinimumHeight) {
  Owner owner(std::vector<ParamDef>{});
  TemplatePtr generated(Pb2TemplateGenerator::GenerateTemplate(owner.block, "", 217));
  kwin32::DialogTemplate parsed = parse(generated.get());
  EXPECT_TRUE(parsed.items.empty());
  EXPECT_EQ(parsed.cy, 10);
}

// Members are built in order, so the block exists before the template is generated from it. The
// custom window classes are set up before a test body creates windows from the template.
class ReadBack : public ::testing::Test {
protected:
  void SetUp() override { InitCustomControls(nullptr); }

  Owner owner{{ranged(param(0, "multiplier", TYPE_FLOAT, TYPE_SPINNER, {200, 201}), floatValue(0.0f),
                      floatValue(10.0f)),
               param(1, "texmap_bump", TYPE_TEXMAP, TYPE_TEXMAPBUTTON, {210}),
               param(2, "texmap_bump_on", TYPE_BOOL, TYPE_SINGLECHEKBOX, {211}),
               param(3, "texmap_bump_amount", TYPE_FLOAT, TYPE_SPINNER, {212, 213}),
               param(4, "offset", TYPE_POINT3, TYPE_SPINNER, {220, 221, 222, 223, 224, 225})}};
  TemplatePtr generated{Pb2TemplateGenerator::GenerateTemplate(owner.block, "Generated", 217)};
};

TEST_F(ReadBack, DialogHasTheNamedClassesAtTheLaidOutRectangles) {
  // Returning FALSE leaves each message to the default dialog handling; the test needs only the
  // windows.
  DLGPROC procedure = [](HWND, UINT, WPARAM, LPARAM) -> INT_PTR { return FALSE; };
  HWND dialog = CreateDialogIndirectParamA(nullptr, generated.get(), nullptr, procedure, 0);
  ASSERT_NE(dialog, nullptr);
  kwin32::DialogTemplate parsed = parse(generated.get());
  for (const kwin32::DialogItem &item : parsed.items) {
    if (item.id >= 4000) continue;  // labels and axis statics share ids
    SCOPED_TRACE(item.id);
    HWND control = GetDlgItem(dialog, static_cast<int>(item.id));
    ASSERT_NE(control, nullptr);
    char className[64];
    GetClassNameA(control, className, sizeof className);
    EXPECT_STREQ(className, item.className.c_str());
    RECT expected{item.x, item.y, item.x + item.cx, item.y + item.cy};
    // The size of a dialog unit depends on the dialog's font, so the expected rectangle is
    // converted through the dialog itself.
    MapDialogRect(dialog, &expected);
    RECT actual;
    GetWindowRect(control, &actual);
    // GetWindowRect gives screen coordinates, so both corners are moved into client coordinates
    // before the comparison.
    POINT topLeft{actual.left, actual.top}, bottomRight{actual.right, actual.bottom};
    ScreenToClient(dialog, &topLeft);
    ScreenToClient(dialog, &bottomRight);
    EXPECT_EQ(topLeft.x, expected.left);
    EXPECT_EQ(topLeft.y, expected.top);
    EXPECT_EQ(bottomRight.x, expected.right);
    EXPECT_EQ(bottomRight.y, expected.bottom);
  }
  EXPECT_NE(GetDlgItem(dialog, 4200), nullptr);
  DestroyWindow(dialog);
}

TEST_F(ReadBack, ParameterMapBindsTheControlsToTheBlock) {
  HeadlessRendParams renderDialog;
  IParamMap2 *map = CreateRParamMap2(owner.block, &renderDialog, nullptr, generated.get(), "Generated", 0);
  ASSERT_NE(map, nullptr);
  HWND page = map->GetHWnd();
  // The carriage return ends the entry like the Enter key, and the block must have the value right
  // after it. 2.5 lies inside the range of 0 to 10 set for this parameter.
  kwin32::user::type(GetDlgItem(page, 200), "2.5\r");
  EXPECT_FLOAT_EQ(owner.block->GetFloat(0), 2.5f);
  kwin32::user::type(GetDlgItem(page, 212), "4\r");
  EXPECT_FLOAT_EQ(owner.block->GetFloat(3), 4.0f);
  // The edits for x, y and z are 220, 222 and 224, each followed by its spinner, so this one is z.
  kwin32::user::type(GetDlgItem(page, 224), "7\r");
  EXPECT_FLOAT_EQ(owner.block->GetPoint3(4).z, 7.0f);
  kwin32::user::click(GetDlgItem(page, 211));
  EXPECT_EQ(owner.block->GetInt(2), 1);
  DestroyRParamMap2(map);

  Interface *ip = GetCOREInterface();
  // The first map is gone by now, so the text can come only from the block: the 2.5 typed above
  // reads 2.500. One template thus serves both kinds of map, one after the other.
  IParamMap2 *panelMap = CreateCPParamMap2(owner.block, ip, nullptr, generated.get(), "Generated", 0);
  ASSERT_NE(panelMap, nullptr);
  char text[32];
  GetDlgItemTextA(panelMap->GetHWnd(), 200, text, sizeof text);
  EXPECT_STREQ(text, "2.500");
  DestroyCPParamMap2(panelMap);
}

}  // namespace
