// The object and light property tables: which key each binder edits, how, and with which control.
#include "renderer/nodeproperties.h"

#include "renderer/krendermodule.h"

#include <gtest/gtest.h>

#include <set>
#include <string>
#include <vector>

namespace {

// A binder as the tables list it: key, kind, default, range and controls, all as text.
std::string describe(const NodePropertyBinder& binder) {
  std::string text = std::string(binder.key) + " ";
  // The kind tag picks the static_cast, so each case may read just the fields of its own binder
  // type. A kind without a case ends in the "?" row below, which matches no expected row and so
  // shows up as a failed comparison.
  switch (binder.getKind()) {
    case NodePropertyBinder::intKind: {
      const auto& b = static_cast<const IntPropertyBinder&>(binder);
      return text + "int " + std::to_string(b.def) + " " + std::to_string(b.minimum) + ".." +
             std::to_string(b.maximum) + " " + std::to_string(b.editId) + "/" +
             std::to_string(b.spinnerId);
    }
    case NodePropertyBinder::floatKind: {
      const auto& b = static_cast<const FloatPropertyBinder&>(binder);
      char range[64];
      // %g keeps whole numbers short and turns to an exponent from a million up: a maximum of 1000
      // prints as "1000", but 1000000 prints as "1e+06", which is how the expected rows must spell
      // it.
      std::snprintf(range, sizeof range, "%g %g..%g", b.def, b.minimum, b.maximum);
      return text + "float " + range + " " + std::to_string(b.editId) + "/" +
             std::to_string(b.spinnerId);
    }
    case NodePropertyBinder::boolKind: {
      const auto& b = static_cast<const BoolPropertyBinder&>(binder);
      return text + "bool " + std::to_string(b.def) + " " + std::to_string(b.checkBoxId);
    }
    case NodePropertyBinder::colorKind: {
      const auto& b = static_cast<const ColorPropertyBinder&>(binder);
      char color[64];
      std::snprintf(color, sizeof color, "(%g, %g, %g)", b.def.r, b.def.g, b.def.b);
      return text + "color " + color + " " + std::to_string(b.swatchId);
    }
  }
  return text + "?";
}

// Rows follow the binder index, so comparing the whole vector checks the order and the number of
// binders as well as their contents.
std::vector<std::string> describeAll(const NodePropertyTable& table) {
  std::vector<std::string> rows;
  for (int i = 0; i < table.getBinderCount(); i++) rows.push_back(describe(*table.getBinder(i)));
  return rows;
}

TEST(NodePropertyTable, TheObjectTableBindsItsKeysInDialogOrder) {
  const NodePropertyTable& table = objectPropertyTable();
  EXPECT_EQ(table.dialogId, 147);
  EXPECT_STREQ(table.title, "Kelo object properties");
  // A number row reads key, kind, default, range, then edit field and spinner: "int 2 1..1000
  // 715/717" is default 2, limits 1 and 1000, edit field 715 and spinner 717. Check boxes and
  // swatches have no range and one control id. The key spellings are compared literally,
  // "Multipier" included.
  const std::vector<std::string> expected = {
      "Kelo_MoBlur_GeomSamples int 2 1..1000 715/717",
      "Kelo_GI_Generate bool 1 723",
      "Kelo_GI_Receive bool 1 727",
      "Kelo_GI_Multipier float 1 0..1000 737/740",
      "Kelo_GI_GenerateMultipier float 1 0..1000 837/840",
      "Kelo_Caustics_Generate bool 1 761",
      "Kelo_Caustics_Receive bool 1 766",
      "Kelo_Caustics_Multipier float 1 0..1e+06 746/750",
      "Kelo_MoBlur_DefaultGeomSamples bool 1 742",
      "Kelo_Matte_Enable bool 0 876",
      "Kelo_Matte_Alpha float 1 -1..1 777/781",
      "Kelo_Matte_Shadows bool 0 877",
      "Kelo_Matte_ShadowAlpha bool 0 878",
      "Kelo_Matte_ShadowColor color (0, 0, 0) 879",
      "Kelo_Matte_ShadowBrightness float 1 0..1 798/802",
      "Kelo_Matte_ReflectionAmount float 1 0..1 810/814",
      "Kelo_Matte_RefractionAmount float 1 0..1 820/823",
      "Kelo_Matte_GIAmount float 1 0..1 829/832",
      "Kelo_Matte_GI_OtherMattes bool 1 1110",
      "Kelo_GI_SurfaceID int 0 0..1000 747/751",
      "Kelo_GI_VisibleToGI bool 1 763",
      "Kelo_GI_VisibleToReflections bool 1 764",
      "Kelo_GI_VisibleToRefractions bool 1 765",
  };
  EXPECT_EQ(describeAll(table), expected);
}

TEST(NodePropertyTable, TheLightTableHasBindersOfItsOwn) {
  const NodePropertyTable& table = lightPropertyTable();
  EXPECT_EQ(table.dialogId, 151);
  EXPECT_STREQ(table.title, "Kelo light properties");
  const std::vector<std::string> expected = {
      "Kelo_Caustics_Generate bool 1 761",
      "Kelo_Caustics_Multipier float 1 0..1e+06 746/750",
      "Kelo_Caustics_Subdivs int 1500 1..2000000000 759/767",
      "Kelo_Diffuse_Generate bool 1 799",
      "Kelo_Diffuse_Multipier float 1 0..1e+06 778/782",
      "Kelo_Diffuse_Subdivs int 150 1..2000000000 807/811",
  };
  EXPECT_EQ(describeAll(table), expected);
  // Control ids are unique only within a table: 761 and 750 occur in both. Each table must answer
  // with a binder object of its own, so the pointers have to differ even where the rows read the
  // same.
  EXPECT_NE(table.findBinder(761), objectPropertyTable().findBinder(761));
  EXPECT_NE(table.findBinder(750), objectPropertyTable().findBinder(750));
}

TEST(NodePropertyTable, FindsTheBinderOfEveryControlById) {
  for (const NodePropertyTable* table : {&objectPropertyTable(), &lightPropertyTable()}) {
    const auto& controls = table->getControlTable();
    // Equal sizes follow from the one control that each binder reports below; an edit field gets
    // no entry of its own.
    ASSERT_EQ(static_cast<int>(controls.size()), table->getBinderCount());
    // The strict comparison demands ascending ids and rules out duplicates at the same time.
    for (size_t i = 1; i < controls.size(); i++)
      EXPECT_LT(controls[i - 1].controlId, controls[i].controlId);
    for (int i = 0; i < table->getBinderCount(); i++) {
      NodePropertyBinder* binder = table->getBinder(i);
      EXPECT_EQ(binder->getControlCount(), 1);
      EXPECT_EQ(table->findBinder(binder->getControlId(0)), binder) << binder->key;
    }
    // 715 is the edit field that belongs to spinner 717, so it must not be found although a binder
    // names it. 0 and 100000 lie below and above the ids of both tables, and the others fall into
    // gaps between them.
    for (int unowned : {0, 715, 716, 784, 786, 789, 100000})
      EXPECT_EQ(table->findBinder(unowned), nullptr) << unowned;
  }
}

}  // namespace
