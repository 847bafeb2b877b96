// The Support window and its chat view on a display (xvfb-run), over the
// model against the local report server.

#include <gtest/gtest.h>

#include <linux/input-event-codes.h>

#include <QApplication>
#include <QImage>
#include <QLabel>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QScrollArea>
#include <QScrollBar>
#include <QTest>

#include "engine/core/QMSLogic.h"
#include "engine/QMSAudioManagerQwerty.h"
#include "platform/app/QtKeyMonitor.h"
#include "platform/base/MainQueue.h"
#include "platform/base/UserDefaults.h"
#include "support/AmbrelSupportBridge.h"
#include "support/AmbrelSupportChatView.h"
#include "support/AmbrelSupportDate.h"
#include "tests/support/KeyEvents.h"
#include "tests/supportchat/SupportTestSupport.h"

namespace {

using State = AmbrelSupportMessage::State;
using supporttest::SupportFixture;
using testsupport::ScriptedAnswer;
using namespace std::chrono_literals;

// Qt's events and the main queue, where the answers come back.
bool spin(const std::function<bool()>& done, std::chrono::milliseconds timeout = 5s) {
  // Runs the main queue before each check, so a condition sees the effect of answers that have
  // just come in. A condition that is always false turns this into a plain pause that keeps events
  // going.
  return testsupport::spinUntil(
      [&] {
        base::MainQueue::shared().runPending();
        return done();
      },
      timeout);
}

class ChatViewTest : public ::testing::Test, public SupportFixture {
 protected:
  void SetUp() override { testsupport::keyTestApplication(); }

  // Returns once the window is exposed, since focus, clicks and grabbed pictures need it really on
  // the display. The view uses the fixture's model and account, so it must not outlive the test.
  std::unique_ptr<AmbrelSupportChatView> makeView() {
    auto view = std::make_unique<AmbrelSupportChatView>(model(), account.get(), [this] { ++dones; });
    view->resize(440, 560);
    view->show();
    EXPECT_TRUE(spin([&] { return view->windowHandle() && view->windowHandle()->isExposed(); }));
    // The shortcuts work in the key window.
    QApplication::setActiveWindow(view.get());
    return view;
  }
  void type(AmbrelSupportChatView& view, const QString& text) { view.field()->setPlainText(text); }
  // The shortcut clicks Send as a button is clicked: pressed, then released a moment later.
  void ctrlReturn(AmbrelSupportChatView& view) {
    // The key goes to the field, as it would while the user types, and not to the button itself.
    view.field()->setFocus();
    QTest::keyClick(view.field(), Qt::Key_Return, Qt::ControlModifier);
    spin([] { return false; }, 300ms);
  }
  int dones = 0;
};

// Follows one draft from blank to sent, with the button, the row and the Clear button checked at
// each stage.
TEST_F(ChatViewTest, SendIsOnlyForADraftWithTextAndCtrlReturnSendsIt) {
  auto view = makeView();
  EXPECT_FALSE(view->sendButton()->isEnabled());
  type(*view, "  \n\t \n");
  EXPECT_FALSE(view->sendButton()->isEnabled());
  ctrlReturn(*view);
  EXPECT_TRUE(model().messages().empty()) << "the shortcut of a disabled Send does nothing";
  // The blank draft stays in the field; a draft is cleared when it is sent, not when the shortcut
  // is pressed.
  EXPECT_FALSE(view->field()->toPlainText().isEmpty());

  ScriptedAnswer slow = ScriptedAnswer::json(200, R"({"ticket":"T-1042"})");
  // Keeps the message in the sending state while the checks below look at it. They have to come
  // before the next spin, which may bring the answer in.
  slow.delay = 300ms;
  server->script("POST", "report", slow);
  type(*view, "  The pedal sticks\nafter a while  ");
  EXPECT_TRUE(view->sendButton()->isEnabled());
  ctrlReturn(*view);
  ASSERT_EQ(model().messages().size(), 1u);
  // Blanks at both ends are cut off, while the line break inside the text stays.
  EXPECT_EQ(last().text, "The pedal sticks\nafter a while");
  EXPECT_TRUE(view->field()->toPlainText().isEmpty());
  EXPECT_FALSE(view->sendButton()->isEnabled());
  ASSERT_EQ(view->rowCount(), 1);
  EXPECT_EQ(view->bubbleAt(0)->text(), "The pedal sticks\nafter a while");
  EXPECT_EQ(view->statusAt(0)->text(), QString::fromUtf8("Sending\u2026"));
  // No retry button is offered here, and retryAt then gives null.
  EXPECT_FALSE(view->retryAt(0));
  // Clearing keeps sending messages, so with nothing else in the list the button would have no
  // effect.
  EXPECT_TRUE(view->clearButton()->isHidden()) << "only a sending message";

  ASSERT_TRUE(spin([&] { return last().state == State::sent; }));
  // The message's id is also its time in milliseconds, so the date shown is made from it.
  EXPECT_EQ(view->statusAt(0)->text(),
            QString::fromUtf8("Sent \u00b7 T-1042 \u00b7 ") + QString::fromStdString(AmbrelSupportDate::format(last().id)));
  EXPECT_FALSE(view->clearButton()->isHidden());

  // The Send button itself.
  type(*view, "second");
  QTest::mouseClick(view->sendButton(), Qt::LeftButton);
  // Counted straight after the click: the message joins the list at once, before any answer.
  EXPECT_EQ(model().messages().size(), 2u);
}

// Loads a stored history that covers sent with and without a ticket, and failed with and without a
// reason, then retries one failed message and clears the list.
TEST_F(ChatViewTest, EachStateHasItsStatusLineAndOnlyAFailedMessageARetry) {
  storeHistory(R"([{"id":1700000000000,"text":"ticketed","state":"sent","ticket":"T-7"},
                   {"id":1700000001000,"text":"plain","state":"sent"},
                   {"id":1700000002000,"text":"refused","state":"failed","error":"Not sent: the message is too large."},
                   {"id":1700000003000,"text":"no reason","state":"failed"}])");
  // The history is stored first, because a newly launched model is what reads it.
  relaunch();
  auto view = makeView();
  const QString dot = QString::fromUtf8(" \u00b7 ");
  auto date = [](double id) { return QString::fromStdString(AmbrelSupportDate::format(id)); };
  ASSERT_EQ(view->rowCount(), 4);
  EXPECT_EQ(view->statusAt(0)->text(), "Sent" + dot + "T-7" + dot + date(1700000000000));
  EXPECT_EQ(view->statusAt(1)->text(), "Sent" + dot + date(1700000001000));
  EXPECT_EQ(view->statusAt(2)->text(), "Not sent: the message is too large.");
  // A failed message stored without a reason falls back to this short text.
  EXPECT_EQ(view->statusAt(3)->text(), "Not sent.");
  EXPECT_FALSE(view->retryAt(0));
  EXPECT_FALSE(view->retryAt(1));
  ASSERT_TRUE(view->retryAt(2));
  ASSERT_TRUE(view->retryAt(3));

  ScriptedAnswer slow = ScriptedAnswer::json(200, "{}");
  slow.delay = 300ms;
  server->script("POST", "report", slow);
  QTest::mouseClick(view->retryAt(2), Qt::LeftButton);
  // The click changes the row at once; the delayed answer leaves time to see it.
  EXPECT_EQ(view->statusAt(2)->text(), QString::fromUtf8("Sending\u2026"));
  EXPECT_FALSE(view->retryAt(2)) << "hidden while its request runs";
  ASSERT_TRUE(spin([&] { return model().messages()[2].state == State::sent; }));
  // The retry keeps the message's row and id, so the date is that of the first sending and not of
  // the retry.
  EXPECT_EQ(view->statusAt(2)->text(), "Sent" + dot + date(1700000002000));

  QTest::mouseClick(view->clearButton(), Qt::LeftButton);
  // Nothing is sending any more, so clearing leaves no rows at all and hides its own button.
  EXPECT_EQ(view->rowCount(), 0);
  EXPECT_TRUE(view->clearButton()->isHidden());
}

// 1700000000000 ms is 14 November 2023, 22:13:20 UTC. That is 10:13 PM in the first check and, an
// hour ahead in Berlin's winter time, 23:13 in the second.
TEST_F(ChatViewTest, TheDateIsTheUsersMediumDateAndShortTime) {
  // ICU writes a narrow no-break space before the day period.
  const std::string us = AmbrelSupportDate::format(1700000000000, "en-US", "UTC");
  // Both spaces are accepted, as the one before PM depends on the ICU version.
  EXPECT_TRUE(us == "Nov 14, 2023, 10:13\u202fPM" || us == "Nov 14, 2023, 10:13 PM") << us;
  EXPECT_EQ(AmbrelSupportDate::format(1700000000000, "de-DE", "Europe/Berlin"), "14.11.2023, 23:13");
}

TEST_F(ChatViewTest, TheIntroNamesTheEmailOnlyWhileSignedInAndFollowsASignIn) {
  auto view = makeView();
  // Ends without a full stop, because the signed-in text goes on from here with a comma.
  const QString base = "Write to us: a problem, a question, an idea. Your message reaches our support team with the "
                       "app's version, your device and the system version";
  EXPECT_EQ(view->introText(), base + ".");
  // Searches the labels themselves, so the check is on what the window shows and not just on what
  // introText() returns.
  auto shows = [&](const QString& text) {
    const auto labels = view->findChildren<QLabel*>();
    return std::any_of(labels.begin(), labels.end(), [&](QLabel* l) { return l->text() == text; });
  };
  EXPECT_TRUE(shows(base + "."));
  signIn("ada@example.test");
  // The view was built while signed out, so it has to notice the sign-in and change its own label.
  EXPECT_TRUE(spin([&] { return shows(base + ", and your account's email so we can answer you."); }));
}

TEST_F(ChatViewTest, WithoutAKeyTheChatSaysItCannotSend) {
  // Taken away before the view is made, so the reason has to be there from the start.
  settings.ingestKey.reset();
  auto view = makeView();
  const auto labels = view->findChildren<QLabel*>();
  // Taking the value relies on there being a reason, which the missing key ensures.
  const QString reason = QString::fromStdString(*model().cannotSendReason());
  EXPECT_TRUE(std::any_of(labels.begin(), labels.end(), [&](QLabel* l) { return l->text() == reason && l->isVisible(); }));
}

// Draws a long, a short, a failed and a sending message together and checks the picture and the
// layout.
TEST_F(ChatViewTest, AMixedHistoryLooksRight) {
  // The js delimiter is needed because the last error ends in a bracket followed by a quote, which
  // would close a plain raw string.
  storeHistory(R"js([{"id":1700000000000,"text":"Hi! Since the last update the sustain pedal of my controller sometimes keeps notes ringing after I lift it. It happens mostly after about an hour of playing.","state":"sent","ticket":"T-1042"},
                   {"id":1700000060000,"text":"Thanks!","state":"sent"},
                   {"id":1700000120000,"text":"One more thing: <b>the</b> chord names.","state":"failed","error":"Not sent: the server answered HTTP 400. (<i>message rejected</i>)"}])js");
  relaunch();
  ScriptedAnswer slow = ScriptedAnswer::json(200, "{}");
  // Outlasts the pause before the grab, so the fourth message is still sending in the picture.
  slow.delay = 3s;
  server->script("POST", "report", slow);
  auto view = makeView();
  type(*view, "Typing a reply\nover two lines");
  ASSERT_TRUE(model().send("Are you there?"));
  // Lets layout, scrolling and painting finish before the picture is taken.
  spin([] { return false; }, 300ms);
  const QImage image = view->grab().toImage();
  // The picture is saved only when the variable names a folder; the checks run either way.
  if (const char* dir = getenv("TOLVANE_SCREENSHOT_DIR")) image.save(QString(dir) + "/support-chat.png");
  // Equal to the view's width, so one image pixel is one widget point and the pixel counts below
  // hold.
  ASSERT_EQ(image.width(), 440);
  // Bubbles stand at the trailing edge in the accent colour, with white text.
  const QColor accent = view->palette().color(QPalette::Highlight);
  // Pixels in exactly the accent colour, counted for each half of the picture. Bubbles at the
  // trailing edge must put more of them on the right.
  int left = 0, right = 0;
  for (int y = 0; y < image.height(); ++y)
    for (int x = 0; x < image.width(); ++x)
      if (image.pixelColor(x, y) == accent) (x < image.width() / 2 ? left : right)++;
  EXPECT_GT(right, 2000);
  EXPECT_GT(right, left);
  // The markup in the message and the server's words is shown as text.
  EXPECT_EQ(view->bubbleAt(2)->textFormat(), Qt::PlainText);
  EXPECT_EQ(view->statusAt(2)->text(), "Not sent: the server answered HTTP 400. (<i>message rejected</i>)");
  EXPECT_EQ(view->statusAt(2)->textFormat(), Qt::PlainText);
  // The short bubble hugs its text; the long one wraps at 520 points or less.
  EXPECT_LT(view->bubbleAt(1)->width(), 120);
  // Past 200 in its parent: a short bubble is pushed to the trailing side and does not start at
  // the left.
  EXPECT_GT(view->bubbleAt(1)->x(), 200);
  // More than twice the height of a one-line bubble, so the long text really wrapped.
  EXPECT_GT(view->bubbleAt(0)->height(), 2 * view->bubbleAt(1)->height());
  // The list shows its last row.
  QScrollBar* bar = view->list()->verticalScrollBar();
  // Without something to scroll, the next check would compare zero with zero and prove nothing.
  EXPECT_GT(bar->maximum(), 0);
  EXPECT_EQ(bar->value(), bar->maximum());
  // Two lines of draft: the composer grew.
  EXPECT_GT(view->field()->height(), 2 * view->field()->fontMetrics().lineSpacing());
}

// The window through the bridge. One window serves the whole run, so its model
// lives as long.
SupportFixture& windowFixture() {
  // Allocated and never deleted, because the bridge keeps using this model after a test ends; a
  // plain static object would be destroyed at exit, perhaps before the window.
  static SupportFixture* fixture = new SupportFixture;
  return *fixture;
}

TEST(SupportWindowTest, OneWindowServesEveryCallAndKeepsTheDraftAcrossDone) {
  testsupport::keyTestApplication();
  SupportFixture& f = windowFixture();
  // The bridge gets the test's model before the first showWindow, so that the window is built over
  // it.
  AmbrelSupportBridge::useModel(&f.model(), f.account.get());
  AmbrelSupportBridge::showWindow();
  QWidget* window = AmbrelSupportBridge::window();
  ASSERT_TRUE(window);
  ASSERT_TRUE(spin([&] { return window->isVisible(); }));
  EXPECT_EQ(window->windowTitle(), "Support");
  EXPECT_EQ(window->size(), QSize(440, 560));
  EXPECT_EQ(window->objectName(), app::kSupportWindowIdentifier);
  AmbrelSupportBridge::showWindow();
  // A second call brings back the same window and makes no new one.
  EXPECT_EQ(AmbrelSupportBridge::window(), window);

  auto* view = window->findChild<AmbrelSupportChatView*>();
  ASSERT_TRUE(view);
  view->field()->setPlainText("half a thought");
  // Done hides the window but does not destroy it, which is why the view and its draft are still
  // there when it is shown again.
  QTest::mouseClick(view->doneButton(), Qt::LeftButton);
  EXPECT_TRUE(spin([&] { return !window->isVisible(); }));
  AmbrelSupportBridge::showWindow();
  ASSERT_TRUE(spin([&] { return window->isVisible(); }));
  EXPECT_EQ(AmbrelSupportBridge::window(), window);
  EXPECT_EQ(window->findChild<AmbrelSupportChatView*>(), view);
  EXPECT_EQ(view->field()->toPlainText(), "half a thought");

  // Escape is Done.
  QApplication::setActiveWindow(window);
  QTest::keyClick(view->field(), Qt::Key_Escape);
  EXPECT_TRUE(spin([&] { return !window->isVisible(); }));
}

// Stands in for the sound engine and counts the MIDI commands that the typing keyboard sends. One
// key pressed and released adds two.
struct Notes : QMSAudioManagerQwertyDelegate {
  void qms_manager_midi_send_direct_commands_source(const MidiCommandList& commands, std::int64_t) override {
    count += static_cast<int>(commands.size());
  }
  // Always allowed, so when no note comes it is not because this delegate refused.
  bool qms_can_play_qwerty() override { return true; }
  int count = 0;
};

// First shows that keys in an ordinary window do play, then that the same kind of keys typed in
// the Support window do not.
TEST(SupportWindowTest, TypingInTheWindowPlaysNoNote) {
  testsupport::keyTestApplication();
  // Static, so that it lives on after the test, like the shared QMSLogic it is handed to.
  static base::UserDefaults defaults(base::UserDefaults::standardPath());
  QMSLogic::shared().InitializeLogic(defaults);
  auto monitor = std::make_shared<app::QtKeyMonitor>(app::QtKeyMonitor::Options{.askForDetectableAutoRepeat = false});
  app::KeyMonitor::install(monitor);
  Notes notes;
  auto qwerty = std::make_shared<QMSAudioManagerQwerty>(notes, &notes);
  qwerty->qms_register_keydown_qwerty_listener();

  // Another window plays, so the keyboard is listening.
  QWidget other;
  other.resize(200, 100);
  ASSERT_TRUE(testsupport::showAsKeyWindow(other));
  ulong time = 1000;
  testsupport::sendKey(other.windowHandle(), QEvent::KeyPress, KEY_A, time += 10);
  testsupport::sendKey(other.windowHandle(), QEvent::KeyRelease, KEY_A, time += 10);
  // The control: a press and a release arrive as two commands. Without it, an unchanged count
  // later could just mean that the keyboard was never listening.
  ASSERT_TRUE(spin([&] { return notes.count == 2; }));

  SupportFixture& f = windowFixture();
  AmbrelSupportBridge::useModel(&f.model(), f.account.get());
  AmbrelSupportBridge::showWindow();
  QWidget* window = AmbrelSupportBridge::window();
  ASSERT_TRUE(testsupport::showAsKeyWindow(*window));
  auto* view = window->findChild<AmbrelSupportChatView*>();
  // Tries the text field and a button, since a button takes no text and its keys could slip
  // through to the notes. The casts give the list one common type.
  for (QWidget* focus : {static_cast<QWidget*>(view->field()), static_cast<QWidget*>(view->doneButton())}) {
    SCOPED_TRACE(focus->metaObject()->className());
    for (int key : {KEY_A, KEY_S, KEY_D}) {
      // Tests beside this one on the same display may take the activation away.
      ASSERT_TRUE(spin([&] {
        QApplication::setActiveWindow(window);
        focus->setFocus();
        return QApplication::activeWindow() == window && QApplication::focusWidget() == focus;
      }));
      testsupport::sendKey(window->windowHandle(), QEvent::KeyPress, key, time += 10);
      testsupport::sendKey(window->windowHandle(), QEvent::KeyRelease, key, time += 10);
    }
    // Gives a wrongly played note time to arrive before the count is read.
    spin([] { return false; }, 200ms);
    // Still the two commands from the other window; three keys pressed and released here added
    // none.
    EXPECT_EQ(notes.count, 2);
  }
  window->close();
  // The keyboard holds a reference to notes, a local of this test, so it goes first. The monitor
  // is then taken out so that later tests do not inherit it.
  qwerty.reset();
  app::KeyMonitor::install(nullptr);
}

}  // namespace
