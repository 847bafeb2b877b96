/*
 * Drives the Wrenlow widgets directly, without a document window or the shell: menus and pop-ups,
 * a number field, a table and a plain view. Each test first calls application(), because Qt allows
 * no widget before a QApplication exists. User actions are imitated by click(), trigger() or
 * emitting a signal, and small subclasses count calls to the overridable hooks so that a test can
 * tell reuse from rebuilding.
 */
#include <gtest/gtest.h>

#include <QApplication>
#include <QMenu>
#include <QTableWidget>

#include "wrenlow/WRLObject.h"
#include "wrenlow/ui/WRLMenuItem.h"
#include "wrenlow/ui/WRLNSButton.h"
#include "wrenlow/ui/WRLNSPopUpBtn.h"
#include "wrenlow/ui/WRLNSTableCellView.h"
#include "wrenlow/ui/WRLNSTableViewController.h"
#include "wrenlow/ui/WRLNSTextField.h"
#include "wrenlow/ui/WRLNSTextNumberFormatter.h"
#include "wrenlow/ui/WRLView.h"

namespace {

// Makes the QApplication on the first call and returns the same one afterwards, since a process
// may hold only one. The platform is chosen before construction, which is when Qt reads it. argc
// and argv are static because QApplication keeps referring to them for its whole life.
QApplication& application() {
  static QApplication* made = [] {
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
    static int argc = 1;
    static char name[] = "wrenlow-ui-test";
    static char* argv[] = {name, nullptr};
    return new QApplication(argc, argv);
  }();
  return *made;
}

// The item's block keeps the pointer to `chosen`, so that vector must outlive every item made with
// it.
WRLMenuItem* numberItem(int n, std::vector<int>* chosen) {
  auto* item = new WRLMenuItem(QString::number(n));
  item->setRepresentedObject(base::Value(n));
  item->setAction_block([chosen](WRLMenuItem* i) { chosen->push_back(static_cast<int>(i->representedObject().toInt())); });
  return item;
}

TEST(WrenlowViewsTest, PopUpSelectsByRepresentedObjectAndChoosingRunsTheBlockAfterSelecting) {
  application();
  std::vector<int> chosen;
  WRLNSPopUpBtn popup;
  popup.setMenuItems({numberItem(32, &chosen), numberItem(64, &chosen), numberItem(128, &chosen)});
  EXPECT_TRUE(popup.wrl_select_item_with_represented_object(base::Value(64)));
  EXPECT_EQ(popup.indexOfSelectedItem(), 1);
  EXPECT_EQ(popup.text(), "64");
  // A real number equal to an item's integer is not the same object.
  EXPECT_FALSE(popup.wrl_select_item_with_represented_object(base::Value(100)));
  // A failed selection clears the earlier one: 64 was selected, and asking for the absent 100
  // leaves no item and an empty text.
  EXPECT_EQ(popup.selectedItem(), nullptr);
  EXPECT_EQ(popup.text(), "");

  WRLMenuItem* selectedDuringBlock = nullptr;
  auto items = popup.itemArray();
  // This replaces the block that numberItem set. Nothing is selected at this point, so a block
  // that ran before the selection changed would record nullptr instead of the third item.
  items[2]->setAction_block([&](WRLMenuItem*) { selectedDuringBlock = popup.selectedItem(); });
  items[2]->trigger();
  EXPECT_EQ(selectedDuringBlock, items[2]);
  EXPECT_TRUE(items[2]->isChecked());
  EXPECT_FALSE(items[0]->isChecked());
}

TEST(WrenlowViewsTest, DynamicPopupButtonBuildsItsMenuAnewEachTime) {
  application();
  WRLNSButton button;
  int builds = 0;
  std::vector<int> chosen;
  // The builder adds as many items as there have been builds: one on the first click, two on the
  // second. Two actions at the end, not 1 + 2 = 3, show that the old items were removed before the
  // menu was filled again.
  button.wrl_prepare_popup_dynamic_button([&](QMenu& menu) {
    ++builds;
    for (int i = 0; i < builds; ++i) menu.addAction(numberItem(i, &chosen));
  });
  button.click();
  button.popupMenu()->hide();
  button.click();
  button.popupMenu()->hide();
  EXPECT_EQ(builds, 2);
  EXPECT_EQ(button.popupMenu()->actions().size(), 2);
  EXPECT_TRUE(WRLNSButton::wrl_select_menu_item_with_object(*button.popupMenu(), base::Value(1)));
  EXPECT_TRUE(button.popupMenu()->actions()[1]->isChecked());
  EXPECT_FALSE(button.popupMenu()->actions()[0]->isChecked());
  EXPECT_FALSE(WRLNSButton::wrl_select_menu_item_with_object(*button.popupMenu(), base::Value(9)));
}

TEST(WrenlowViewsTest, NumberFieldAcceptsOnlyNumbersInRange) {
  application();
  WRLNSTextField field;
  field.setFormatter(new WRLNSTextNumberFormatter(20, 300, 1));
  std::vector<double> sent;
  // The dereference relies on the field running its block only when its text is an acceptable
  // number; numberValue() is empty otherwise.
  field.setAction_block([&](WRLNSTextField* f) { sent.push_back(*f->numberValue()); });
  field.setNumberValue(120);
  EXPECT_EQ(field.stringValue(), "120.0");
  // The lower bound itself is accepted, as 20 shows, and surrounding spaces are ignored. "1e2"
  // counts because it reads as 100, inside the range, while "inf" gives no number.
  struct Case {
    const char* text;
    std::optional<double> number;
  } cases[] = {{"133.5", 133.5}, {" 20 ", 20}, {"19.9", std::nullopt}, {"301", std::nullopt},
               {"abc", std::nullopt}, {"", std::nullopt}, {"1e2", 100}, {"inf", std::nullopt}};
  for (const auto& c : cases) {
    field.setStringValue(c.text);
    EXPECT_EQ(field.numberValue(), c.number) << c.text;
  }
  // Only the end of editing sends a value. None of the texts set in the loop above reached `sent`,
  // and of the two edits ended here 150 passes while 5000 is over 300.
  field.setStringValue("150");
  emit field.editingFinished();
  field.setStringValue("5000");
  emit field.editingFinished();
  EXPECT_EQ(sent, std::vector<double>{150});
}

class Row : public WRLObject {
 public:
  explicit Row(std::string n = {}) : name(std::move(n)) {}
  std::string name;
};

class RowCell : public WRLNSTableCellView {
 public:
  void wrl_initialize_view() override { ++initialized; }
  // The cast is unchecked, so this cell may only be used with a controller whose records are all
  // Row objects, as those of Rows are.
  void wrl_populated() override { shown = static_cast<Row*>(wrl_object().get())->name; }
  int initialized = 0;
  std::string shown;
};

class Rows : public WRLNSTableViewController {
 public:
  std::vector<std::string> names;
  int listeners = 0;

 protected:
  // Makes new Row objects on every call, even for an unchanged name, so a cell that survives a
  // second populate was not kept because its record was the same object.
  std::vector<std::shared_ptr<WRLObject>> wrl_calculate_data() override {
    std::vector<std::shared_ptr<WRLObject>> out;
    for (const auto& n : names) out.push_back(std::make_shared<Row>(n));
    return out;
  }
  void wrl_add_listeners() override { ++listeners; }
};

TEST(WrenlowViewsTest, TableControllerMakesACellPerRecordAndReusesThem) {
  application();
  QTableWidget table;
  Rows rows;
  rows.names = {"one", "two"};
  rows.wrl_assign_cell_class([] { return new RowCell; });
  rows.wrl_assign_table(&table);
  rows.wrl_populate_data();
  EXPECT_EQ(rows.listeners, 1);
  ASSERT_EQ(table.rowCount(), 2);
  auto* first = static_cast<RowCell*>(rows.cellAtRow(0));
  EXPECT_EQ(first->shown, "one");
  EXPECT_EQ(first->wrl_controller(), &rows);
  EXPECT_EQ(first->wrl_table(), &table);

  rows.names = {"three", "two", "four"};
  rows.wrl_populate_data();
  ASSERT_EQ(table.rowCount(), 3);
  // Row 0 keeps its cell although its record changed from "one" to "three": the cell is filled
  // again but not initialized again.
  EXPECT_EQ(rows.cellAtRow(0), first);
  EXPECT_EQ(first->initialized, 1);
  EXPECT_EQ(first->shown, "three");
  EXPECT_EQ(static_cast<RowCell*>(rows.cellAtRow(2))->shown, "four");
  EXPECT_EQ(rows.wrl_table_data().size(), 3u);
}

class CountingView : public WRLView {
 public:
  int prepared = 0;

 protected:
  // Counts runs of the hook behind wrl_prepare_view(), so two calls from outside must still leave
  // the count at 1.
  void wrl_prepare_view_internal() override { ++prepared; }
};

TEST(WrenlowViewsTest, AViewIsPreparedOnceAndHasNoDocumentOutsideADocumentWindow) {
  application();
  CountingView view;
  view.wrl_prepare_view();
  view.wrl_prepare_view();
  EXPECT_EQ(view.prepared, 1);
  EXPECT_EQ(view.wrl_document(), nullptr);
}

}  // namespace
