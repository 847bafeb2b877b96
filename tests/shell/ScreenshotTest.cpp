/*
 * Renders two real windows of the shared shell, a new document's and the preferences', and checks
 * their size and title. Both tests go through one helper that waits for the window to show before
 * taking its picture. The fixture's tear-down closes the document opened here, so it does not stay
 * open for the next test.
 */
#include <gtest/gtest.h>

#include <QImage>
#include <QPixmap>

#include "ui/documents/QMSDocument.h"
#include "ui/documents/QMSDocumentWindow.h"
#include "app/QMSPreferencePanes.h"
#include "tests/shell/ShellTestSupport.h"
#include "wrenlow/ui/WRLPreferenceWindowController.h"

namespace {
using testsupport::shell;
using testsupport::spinUntil;

class ScreenshotTest : public testsupport::ShellTest {};

// Grabs what the window shows; with TOLVANE_SCREENSHOT_DIR set the picture is
// kept there for a person to look at.
QImage grab(QWidget* window, const char* name) {
  spinUntil([&] { return window->isVisible(); });
  // This condition never holds, so the wait lasts its full 200 ms: a window can be visible before
  // its layout and painting have settled.
  spinUntil([] { return false; }, std::chrono::milliseconds(200));
  QImage image = window->grab().toImage();
  if (const char* dir = getenv("TOLVANE_SCREENSHOT_DIR")) image.save(QString(dir) + "/" + name + ".png");
  return image;
}

TEST_F(ScreenshotTest, DocumentWindowShowsItsMenuAndAnEmptySceneSizedContent) {
  auto* document = static_cast<QMSDocument*>(shell().documents().newDocument());
  QImage image = grab(document->main_window(), "document-window");
  ASSERT_FALSE(image.isNull());
  EXPECT_EQ(image.width(), 1080);
  EXPECT_GE(image.height(), 580);
  // QWidget::windowTitle() returns the raw title, with Qt's "[*]" placeholder for the modified
  // mark still in it.
  EXPECT_EQ(document->main_window()->windowTitle(), QString::fromStdString(document->displayName()) + "[*]");
  EXPECT_EQ(document->displayName().rfind("Untitled", 0), 0u);
}

TEST_F(ScreenshotTest, PreferenceWindowShowsTheAudioPane) {
  auto* panes = shell().delegate->preference_panes();
  panes->wrl_preference_out();
  QWidget* window = panes->wrl_preference_controller()->window();
  QImage image = grab(window, "preference-window");
  ASSERT_FALSE(image.isNull());
  EXPECT_GE(image.width(), 500);
  EXPECT_GE(image.height(), 300);
  EXPECT_EQ(window->windowTitle(), "Audio");
}

}  // namespace
