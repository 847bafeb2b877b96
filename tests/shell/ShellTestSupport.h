#pragma once
// The application as it starts, once per test process: the application object
// on the offscreen platform unless a display is asked for, the delegate's
// start-up of the core, the main menu.

#include <gtest/gtest.h>

#include <optional>
#include <string>

#include "tests/support/QtSpin.h"
#include "tests/support/SavedPreferences.h"

#include "app/AppDelegate.h"
#include "app/QMSApplication.h"
#include "app/QMSMainMenu.h"
#include "ui/documents/QMSNotBuiltSeams.h"
#include "app/QMSPreferencePanes.h"
#include "ui/documents/QMSShellSeams.h"
#include "platform/app/DocumentController.h"

namespace testsupport {

// An account service whose answers the test sets and whose calls it reads.
struct TestAccount : QMSNotBuiltAccount {
  bool qms_is_built() const override { return true; }
  bool needsSignIn() override { return signedOut; }
  bool isShowing() override { return showing; }
  void presentSignIn_on(QWidget* window) override { signInShownOn.push_back(window); }
  bool handleOpenURL(const std::string& url) override {
    urls.push_back(url);
    return true;
  }
  bool updatesPluginRunning() override { return updates; }
  bool signedOut = true;
  bool showing = false;
  bool updates = false;
  std::vector<QWidget*> signInShownOn;
  std::vector<std::string> urls;
};

// Only switches on and off; the rest as the stand-in.
struct TestMetronome : QMSNotBuiltMetronome {
  bool qms_is_built() const override { return true; }
  bool on() override { return value; }
  void setOn(bool on) override { value = on; }
  bool value = false;
};

// Notes when the status item is made, in the order of the shell's start-up.
struct TestStatusItem : QMSStatusItemSeam {
  void make_status_item() override {
    made = true;
    if (order) order->push_back("status item");
  }
  bool has_status_view() const override { return made; }
  void assign_string(const std::string&) override {}
  bool made = false;
  std::vector<std::string>* order = nullptr;
};

struct Shell {
  QMSApplication* application;
  AppDelegate* delegate;
  std::shared_ptr<TestAccount> account;
  std::shared_ptr<TestMetronome> metronome;
  std::shared_ptr<TestStatusItem> status_item;
  app::DocumentController& documents() { return application->documentController(); }
};

inline Shell& shell() {
  static Shell* made = [] {
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
    static int argc = 1;
    static char name[] = "tolvane-test";
    static char* argv[] = {name, nullptr};
    auto* application = new QMSApplication(argc, argv);
    auto seams = QMSShellSeams::notBuiltYet();
    auto account = std::make_shared<TestAccount>();
    auto metronome = std::make_shared<TestMetronome>();
    seams.account = account;
    seams.metronome = metronome;
    auto status = std::make_shared<TestStatusItem>();
    seams.status_item = status;
    auto* delegate = new AppDelegate(seams);
    QMSLoadMainInterface(*application, *delegate);
    return new Shell{application, delegate, account, metronome, status};
  }();
  return *made;
}

// Closes, unsaved, every document a test left open: the next test in the same
// process starts with none, as in a process of its own.
inline void closeAllDocuments() {
  for (app::Document* d : shell().documents().documents()) shell().documents().closeDocument(d);
}

// "Untitled" is the first untitled document of the process, "Untitled 2" the second...
inline int untitledNumber(const std::string& displayName) {
  return displayName == "Untitled" ? 1 : std::stoi(displayName.substr(std::string("Untitled ").size()));
}

// Puts back what tests of the shell change in the process-wide shell: open
// documents, preferences, the shell's parts and the Audio pane's latency source.
class ShellTest : public ::testing::Test {
 protected:
  void SetUp() override {
    shell();
    preferences_.emplace();
    seams_ = QMSShellSeams::shared();
    latency_ = shell().delegate->preference_panes()->latencySource();
  }
  void TearDown() override {
    closeAllDocuments();
    shell().delegate->preference_panes()->setLatencySource(latency_);
    if (seams_) QMSShellSeams::install(*seams_);
    preferences_.reset();
  }

 private:
  std::optional<SavedPreferences> preferences_;
  std::optional<QMSShellSeams> seams_;
  QMSPreferencePanes::LatencySource latency_;
};

}  // namespace testsupport
