/*
 * Ties each pane to a checkable button through a shared index: view i becomes page i of the stack
 * and action i of the toolbar. Choosing a button calls selectPane, which switches the page, checks
 * the button and refits the window. Construction ends by selecting the first pane, if there is
 * one.
 */
#include "wrenlow/ui/WRLPreferenceToolBar.h"

#include <QAction>
#include <QActionGroup>
#include <QMainWindow>
#include <QStackedWidget>

#include "wrenlow/ui/WRLPreferenceSingleView.h"

WRLPreferenceToolBar::WRLPreferenceToolBar(const std::string& name, const std::vector<WRLPreferenceSingleView*>& views,
                                           QMainWindow* window)
    : QToolBar(QString::fromStdString(name), window), window_(window), stack_(new QStackedWidget), views_(views) {
  setObjectName(QString::fromStdString(name));
  setMovable(false);
  setFloatable(false);
  setToolButtonStyle(Qt::ToolButtonTextUnderIcon);
  auto* group = new QActionGroup(this);
  group->setExclusive(true);
  for (int i = 0; i < static_cast<int>(views_.size()); ++i) {
    WRLPreferenceSingleView* view = views_[static_cast<std::size_t>(i)];
    stack_->addWidget(view);
    QAction* action = addAction(view->image(), QString::fromStdString(view->identifier()));
    action->setCheckable(true);
    group->addAction(action);
    connect(action, &QAction::triggered, this, [this, i] { selectPane(i); });
  }
  if (window_) {
    window_->addToolBar(Qt::TopToolBarArea, this);
    // The window takes ownership of the stack, which was created without a parent.
    window_->setCentralWidget(stack_);
  }
  if (!views_.empty()) selectPane(0);
}

void WRLPreferenceToolBar::selectPane(int index) {
  if (index < 0 || index >= static_cast<int>(views_.size())) return;
  stack_->setCurrentIndex(index);
  const auto buttons = actions();
  // Needed when code rather than a click selects the pane. setChecked does not emit triggered, so
  // selectPane is not entered again. The lookup relies on no other action being inserted ahead of
  // the pane buttons.
  if (index < buttons.size()) buttons[index]->setChecked(true);
  WRLPreferenceSingleView* view = views_[static_cast<std::size_t>(index)];
  // The stack is sized before the window, whose size hint depends on its central widget.
  stack_->setFixedSize(view->size());
  if (window_) {
    window_->setWindowTitle(QString::fromStdString(view->identifier()));
    window_->adjustSize();
    window_->setFixedSize(window_->sizeHint());
  }
}

// Gives -1 when there are no panes.
int WRLPreferenceToolBar::selectedPane() const { return stack_->currentIndex(); }

WRLPreferenceSingleView* WRLPreferenceToolBar::paneWithIdentifier(const std::string& identifier) const {
  for (auto* view : views_)
    if (view->identifier() == identifier) return view;
  return nullptr;
}
