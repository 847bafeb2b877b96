/*
 * Checks a text field that reports drags and is edited after a double click, a button's popup
 * logic, and a label laid over a scene. Qt events or direct calls go in, and the callbacks append
 * to vectors or bump counters. Comparing those afterwards checks how often and in what order the
 * callbacks ran, as well as their values.
 */
#include <gtest/gtest.h>

#include <QMenu>
#include <QMouseEvent>
#include <QTest>

#include "tests/ui/UiTestSupport.h"
#include "ui/QMNSSlidingTextField.h"
#include "ui/QMSNSButton.h"
#include "ui/vector/TLNVGOverlayLabel.h"
#include "wrenlow/ui/WRLMenuItem.h"

namespace {

// Delivery is synchronous: sendEvent returns after the widget has handled the event, so a test can
// check the result on its next line.
void send(QWidget* to, QEvent::Type type, QPointF at) {
  // Qt's held buttons describe the state after the event, so a release no longer lists the left
  // button, while a press or a move does.
  const Qt::MouseButtons held = type == QEvent::MouseButtonRelease ? Qt::NoButton : Qt::MouseButtons(Qt::LeftButton);
  QMouseEvent event(type, at, to->mapToGlobal(at), Qt::LeftButton, held, Qt::NoModifier);
  QCoreApplication::sendEvent(to, &event);
}

// The callback captures this, so a Field must stay where it was built and not be copied or moved.
struct Field {
  // Members initialise in declaration order, so this must stay first: a QWidget needs the
  // application to exist.
  bool started = (uitest::application(), true);
  QWidget superview;
  // The superview owns the field as its Qt child and deletes it.
  QMNSSlidingTextField* field = new QMNSSlidingTextField(&superview);
  std::vector<std::pair<double, int>> told;
  Field() {
    field->setGeometry(100, 100, 60, 30);
    field->setDraggedValueBlock([this](QMNSSlidingTextField*, double delta, int phase) { told.push_back({delta, phase}); });
    superview.resize(300, 300);
    superview.show();
  }
};

TEST(QMNSSlidingTextFieldTest, DragsReportTheUpwardDistanceFromThePress) {
  Field f;
  EXPECT_TRUE(f.field->isReadOnly());
  EXPECT_FALSE(f.field->hasFrame());
  send(f.field, QEvent::MouseButtonPress, {10, 10});
  send(f.field, QEvent::MouseButtonRelease, {10, 10});
  // Phase 0 is the press and 2 the release; a press without movement still reports both.
  EXPECT_EQ(f.told, (std::vector<std::pair<double, int>>{{0, 0}, {0, 2}}));
  f.told.clear();
  send(f.field, QEvent::MouseButtonPress, {10, 10});
  send(f.field, QEvent::MouseMove, {10, -20});  // up 30
  send(f.field, QEvent::MouseMove, {10, -10});  // back down 10
  send(f.field, QEvent::MouseButtonRelease, {10, -10});
  // Distances count from the press at y 10, not from the previous move: 10 - (-20) = 30, then 10 -
  // (-10) = 20. The release reports 0 although the pointer is still 20 above the press.
  EXPECT_EQ(f.told, (std::vector<std::pair<double, int>>{{0, 0}, {30, 1}, {20, 1}, {0, 2}}));

  // Without a callback only the press point is kept and cleared.
  f.field->setDraggedValueBlock(nullptr);
  send(f.field, QEvent::MouseButtonPress, {10, 10});
  ASSERT_TRUE(f.field->my_last_drag_point());
  // The field sits at (100, 100), so its local (10, 10) is (110, 110) here.
  EXPECT_EQ(*f.field->my_last_drag_point(), QPointF(110, 110));  // in the superview
  send(f.field, QEvent::MouseButtonRelease, {10, 10});
  EXPECT_FALSE(f.field->my_last_drag_point());
}

TEST(QMNSSlidingTextFieldTest, DoubleClickEditsAndEndOfEditingRunsTheFieldsBlock) {
  Field f;
  f.field->setNumberValue(120);
  std::vector<double> ended;
  f.field->setAction_block([&](WRLNSTextField* field) { ended.push_back(*field->numberValue()); });
  // Qt gives keyboard focus only inside the active window.
  QApplication::setActiveWindow(&f.superview);
  // Typing into a shown value does nothing.
  QTest::keyClicks(f.field, "9");
  EXPECT_EQ(f.field->text(), "120");

  QTest::mouseDClick(f.field, Qt::LeftButton);
  ASSERT_TRUE(f.field->isEditing());
  QTest::keyClicks(f.field, "133");
  QTest::keyClick(f.field, Qt::Key_Return);
  // The result is 133 and not 120133, so typing after the double click replaces the old text.
  EXPECT_EQ(ended, (std::vector<double>{133}));
  EXPECT_FALSE(f.field->isEditing());

  // Escape puts the shown value back and runs nothing.
  QTest::mouseDClick(f.field, Qt::LeftButton);
  QTest::keyClicks(f.field, "99");
  QTest::keyClick(f.field, Qt::Key_Escape);
  // Escape returns to the last value entered, 133, not to the initial 120.
  EXPECT_EQ(f.field->text(), "133");
  EXPECT_FALSE(f.field->isEditing());
  EXPECT_EQ(ended.size(), 1u);
}

// 60 and 120, 60 ticked by its builder, then a not-sticky "More..." that represents 120 too.
void tempoItems(QMenu& menu) {
  // Two items end up carrying 120, so a lookup by value has to choose between "120" and "More...".
  for (double v : {60.0, 120.0}) {
    auto* item = new WRLMenuItem(QString::number(v), &menu);
    item->setRepresentedObject(base::Value(v));
    item->setCheckable(true);
    item->setChecked(v == 60.0);
    menu.addAction(item);
  }
  auto* more = new WRLMenuItem("More...", &menu);
  more->setRepresentedObject(base::Value(120.0));
  more->setQms_not_sticky(true);
  menu.addAction(more);
}

TEST(QMSNSButtonTest, TheMenuIsBuiltAnewAndTheSelectionFollowsTheRepresentedObjectByValue) {
  uitest::application();
  QMSNSButton logic;
  int built = 0;
  logic.wrl_prepare_popup_dynamic_button([&](QMenu& menu) {
    ++built;
    tempoItems(menu);
  });
  // The builder's tick on 60 does not count as a selection.
  EXPECT_FALSE(logic.title());
  logic.wrl_select_menu_item_with_object(base::Value(120.0));
  EXPECT_EQ(logic.title(), "120");
  QMenu* menu = logic.qms_prepared_menu();
  QMenu* again = logic.qms_prepared_menu();
  EXPECT_EQ(menu, again);
  EXPECT_EQ(built, 3);  // once for the selection, then each time it opens
  // Still three items after three builds: the old ones are cleared each time. Item pointers must
  // therefore be fetched after the last preparation.
  ASSERT_EQ(menu->actions().size(), 3);
  // The ticks are the builder's: the selection names the title only.
  EXPECT_TRUE(menu->actions()[0]->isChecked());
  EXPECT_FALSE(menu->actions()[1]->isChecked());
  EXPECT_FALSE(menu->actions()[2]->isChecked());
  menu->actions()[0]->trigger();
  EXPECT_EQ(logic.title(), "60");
  // A not-sticky item acts without becoming the selection.
  int acted = 0;
  static_cast<WRLMenuItem*>(menu->actions()[2])->setAction_block([&](WRLMenuItem*) { ++acted; });
  menu->actions()[2]->trigger();
  EXPECT_EQ(acted, 1);
  EXPECT_EQ(logic.title(), "60");
  logic.wrl_select_menu_item_with_object(base::Value("60"));  // a text is not the number
  // A selection that matches nothing clears the title instead of keeping "60".
  EXPECT_FALSE(logic.title());
}

TEST(TLNVGOverlayLabelTest, PressesOnALabelReachTheSceneBeneath) {
  uitest::Scene s;
  struct Pad : TLNVGWidget {
    using TLNVGWidget::TLNVGWidget;
    bool tl_wantsMouse() const override { return true; }
    bool tl_acceptsFirstMouse() const override { return true; }
    void tl_mouseDown_at(QMouseEvent*, QPointF) override { ++presses; }
    int presses = 0;
  };
  // Shared ownership lets the test read the count after the scene has taken the pad.
  auto pad = std::make_shared<Pad>(QRectF(0, 0, 200, 100));
  s.view->root()->addChild(pad);
  auto* label = new TLNVGOverlayLabel("C Major");
  s.view->tl_addOverlay_baseFrame(label, QRectF(20, 20, 100, 20));
  // The click goes to the window, not to a widget, so the normal routing picks the receiver. The
  // point (30, 30) lies inside both the label and the pad.
  QTest::mouseClick(s.view->windowHandle(), Qt::LeftButton, Qt::NoModifier, QPoint(30, 30));
  EXPECT_EQ(pad->presses, 1);
}

}  // namespace
