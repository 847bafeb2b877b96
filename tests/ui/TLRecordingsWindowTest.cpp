// The recordings window over a fixture takes folder, the real take player on
// the host clock (its commands caught by a sink) and a loader of notes that
// the test completes by hand.

#include <gtest/gtest.h>

#include <QLabel>
#include <QPushButton>
#include <QTableWidget>
#include <QTest>
#include <chrono>
#include <filesystem>
#include <atomic>
#include <mutex>
#include <fcntl.h>
#include <sys/stat.h>

#include "engine/TLRecordingPlayer.h"
#include "platform/app/Workspace.h"
#include "platform/base/NotificationCenter.h"
#include "tests/support/TestFolders.h"
#include "tests/ui/TimelineTestSupport.h"
#include "tests/ui/UiTestSupport.h"
#include "ui/QMSTopBarCoordinator.h"
#include "ui/TLRecordingsWindowController.h"
#include "ui/vector/TLNVGStripView.h"

namespace {

using namespace std::chrono_literals;
namespace fs = std::filesystem;

void writeTake(const std::string& path, std::vector<std::pair<double, int>> notes) {
  MidiSequence sequence;
  sequence.setOverallTempo(120);
  auto track = sequence.addTrack();
  for (const auto& [beat, pitch] : notes) track->addNote(beat, {0, std::uint8_t(pitch), 100, 64, 1});
  std::string error;
  ASSERT_TRUE(sequence.writeToFile(path, &error)) << error;
}

void setModified(const std::string& path, std::int64_t seconds) {
  const timespec times[2] = {{seconds, 0}, {seconds, 0}};
  ASSERT_EQ(::utimensat(AT_FDCWD, path.c_str(), times, 0), 0);
}

struct Coordinator : QMSTopBarCoordinator {
  std::string qms_recording_url() override { return url; }
  void qms_save_recording() override {
    ++saves;
    if (onSave) onSave();
  }
  TLTimelineNotes::Ptr qms_recorded_notes() override { return live; }
  std::string url;
  int saves = 0;
  std::function<void()> onSave;
  TLTimelineNotes::Ptr live = TLTimelineNotes::tl_empty();
};

struct Sink : TLRecordingPlaybackSink {
  void qms_manager_midi_playback_commands(const MidiCommandList& commands) override {
    std::lock_guard lock(mutex);
    count += commands.size();
  }
  std::mutex mutex;
  std::size_t count = 0;
};

// The program's player services, with the load queue held shut until the
// test opens it: a load stays in flight as long as the test needs.
struct GatedServices : TLRecordingPlayerServices {
  std::shared_ptr<TLRecordingPlayerServices> host = TLRecordingPlayerServices::host();
  std::mutex mutex;
  std::vector<std::function<void()>> held;
  bool open = false;
  std::atomic<int> running{0};

  std::shared_ptr<MidiClock> clock() override { return host->clock(); }
  Handle every(double seconds, std::function<void()> task) override { return host->every(seconds, std::move(task)); }
  Handle after(double seconds, std::function<void()> task) override { return host->after(seconds, std::move(task)); }
  void deliverAt(std::uint64_t t, std::function<void()> task) override { host->deliverAt(t, std::move(task)); }
  std::shared_ptr<MidiSequencer> makeSequencer(std::shared_ptr<MidiSequence> s) override {
    return host->makeSequencer(std::move(s));
  }
  void onMain(std::function<void()> task) override { host->onMain(std::move(task)); }
  void offMain(std::function<void()> task) override {
    std::lock_guard lock(mutex);
    if (!open) {
      held.push_back(std::move(task));
      return;
    }
    pass(std::move(task));
  }
  void pass(std::function<void()> task) {
    ++running;
    host->offMain([this, task = std::move(task)] {
      task();
      --running;
    });
  }
  // Lets what was held run, and all that comes later at once.
  void openGate() {
    std::lock_guard lock(mutex);
    open = true;
    for (auto& task : held) pass(std::move(task));
    held.clear();
  }
  void closeGate() {
    std::lock_guard lock(mutex);
    open = false;
  }
};

struct Fixture {
  std::string folder = testsupport::makeTempFolder("takes");
  std::shared_ptr<Coordinator> coordinator = std::make_shared<Coordinator>();
  std::shared_ptr<Sink> sink = std::make_shared<Sink>();
  std::vector<std::pair<std::string, std::function<void(TLTimelineNotes::Ptr)>>> loads;
  int beeps = 0;
  std::vector<std::string> revealed;
  std::unique_ptr<TLRecordingsWindowController> window;
  std::shared_ptr<GatedServices> gate;  // the player's services when set before make()
  std::shared_ptr<TLRecordingPlayer> player;

  Fixture() {
    uitest::application();
    QMSTopBarCoordinator::install(coordinator);
    coordinator->url = folder + "/session_9.midi";
    app::Workspace::setHandlerForTests({[](const std::string&) { return true; },
                                        [this](const std::string& path) { revealed.push_back(path); }});
  }
  ~Fixture() {
    window.reset();
    if (gate) {
      // Nothing of the test may run on after it.
      gate->openGate();
      EXPECT_TRUE(testsupport::spinUntil([&] { return gate->running == 0; }, 60s));
      uitest::drain();
    }
    app::Workspace::setHandlerForTests({});
    QMSTopBarCoordinator::install(nullptr);
  }
  void make() {
    TLRecordingsWindowController::Services services;
    services.folder = folder;
    services.sessionFileName = "session_9.midi";
    player = gate ? TLRecordingPlayer::make(gate) : TLRecordingPlayer::make(TLRecordingPlayerServices::host());
    player->tl_set_sink(sink);
    services.player = player;
    services.loadNotes = [this](const std::string& path, std::function<void(TLTimelineNotes::Ptr)> done) {
      loads.emplace_back(path, std::move(done));
    };
    services.beep = [this] { ++beeps; };
    window = std::make_unique<TLRecordingsWindowController>(std::move(services));
  }
  std::string path(const std::string& name) const { return folder + "/" + name; }
  // Shows the window and waits for its first listing.
  void show(std::optional<std::string> name = std::nullopt) {
    if (!window) make();
    const auto scans = window->list().scanCount();
    window->tl_show_selecting(name);
    waitForScan(scans);
  }
  void waitForScan(std::uint64_t scans) {
    ASSERT_TRUE(testsupport::spinUntil([&] {
      uitest::drain();
      return window->list().scanCount() > scans && !window->list().reloadPending();
    }));
    uitest::drain();
  }
  void reload() {
    const auto scans = window->list().scanCount();
    window->tl_reload();
    waitForScan(scans);
  }
  std::vector<std::string> rows() const {
    std::vector<std::string> out;
    for (int r = 0; r < window->table()->rowCount(); ++r) {
      std::string row;
      for (int c = 0; c < 3; ++c) row += (c ? " | " : "") + window->table()->item(r, c)->text().toStdString();
      out.push_back(row);
    }
    return out;
  }
  int selectedRow() const {
    const auto rows = window->table()->selectionModel()->selectedRows();
    return rows.isEmpty() ? -1 : rows.first().row();
  }
  std::string label() const { return window->timeLabel()->text().toStdString(); }
  TLNVGTimeline& timeline() const { return *window->strip()->timeline(); }
  void select(int row) { window->table()->selectRow(row); }
  // Waits until the player's load, if any, came back and was told.
  void waitForPlayer() {
    EXPECT_TRUE(testsupport::spinUntil(
        [&] {
          uitest::drain();
          return !window->player().tl_loading();
        },
        60s));
    uitest::drain();
  }
};

TEST(TLRecordingsWindowTest, AnEmptyFolderShowsTheEmptyTextDisablesPlayAndShowsNoTime) {
  Fixture f;
  f.show();
  EXPECT_TRUE(f.window->window()->isVisible());
  EXPECT_EQ(f.window->window()->windowTitle(), "Recordings");
  EXPECT_EQ(f.window->window()->minimumSize(), QSize(360, 290));
  EXPECT_TRUE(f.window->window()->windowFlags() & Qt::Tool);
  EXPECT_EQ(f.window->table()->rowCount(), 0);
  EXPECT_TRUE(f.window->emptyLabel()->isVisibleTo(f.window->window()));
  EXPECT_EQ(f.window->emptyLabel()->text().toStdString(), TLRecordingsWindowController::kEmptyText);
  EXPECT_FALSE(f.window->playButton()->isEnabled());
  EXPECT_EQ(f.label(), "");
  EXPECT_TRUE(f.window->reloadTimerRunning());
  EXPECT_FALSE(f.window->progressTimerRunning());
  EXPECT_EQ(f.coordinator->saves, 1);  // the session take is saved before the folder is read
  f.window->tl_play_stop();  // nothing to play
  EXPECT_FALSE(f.window->player().tl_playing());
  f.window->tl_show_in_finder();
  EXPECT_EQ(f.revealed, std::vector<std::string>{f.folder});
}

TEST(TLRecordingsWindowTest, TheSessionTakeOpenedBeforeAnythingWasRecordedStaysSelectedWhileUnlisted) {
  Fixture f;
  writeTake(f.path("old.midi"), {{0, 60}});
  f.coordinator->live = uitest::notesOf({{0, 1, 64}});
  f.show("session_9.midi");
  EXPECT_EQ(f.window->selectedName(), "session_9.midi");
  EXPECT_EQ(f.selectedRow(), -1);
  EXPECT_EQ(f.timeline().notes(), f.coordinator->live);  // the live notes of the take being recorded
  // Once saved, it is listed, marked and selected.
  writeTake(f.path("session_9.midi"), {{0, 64}, {2, 65}});
  setModified(f.path("old.midi"), 1000000000);
  f.reload();
  ASSERT_EQ(f.window->table()->rowCount(), 2);
  EXPECT_NE(f.rows()[0].find("  (recording) | 0:02 | 2"), std::string::npos) << f.rows()[0];
  EXPECT_EQ(f.selectedRow(), 0);
}

TEST(TLRecordingsWindowTest, SelectingWhilePlayingSwitchesThePlaybackAndWhileStoppedOnlyMovesStripAndTime) {
  Fixture f;
  writeTake(f.path("a.midi"), {{0, 60}, {8, 62}});  // 4.5 s
  writeTake(f.path("b.midi"), {{0, 70}, {4, 72}});  // 2.5 s
  setModified(f.path("a.midi"), 1000000200);
  setModified(f.path("b.midi"), 1000000100);
  f.show();
  ASSERT_EQ(f.window->table()->rowCount(), 2);
  EXPECT_EQ(f.window->selectedName(), "a.midi");  // the newest
  EXPECT_EQ(f.label(), "0:05");
  ASSERT_EQ(f.loads.size(), 1u);
  EXPECT_EQ(f.loads[0].first, f.path("a.midi"));

  f.select(1);
  EXPECT_EQ(f.window->selectedName(), "b.midi");
  EXPECT_FALSE(f.window->player().tl_playing());
  EXPECT_EQ(f.label(), "0:03");
  ASSERT_EQ(f.loads.size(), 2u);  // the strip follows

  // Space plays the selection, wherever the focus is in the window.
  f.window->window()->activateWindow();
  ASSERT_TRUE(QTest::qWaitForWindowActive(f.window->window()));
  f.window->table()->setFocus();
  QTest::keyClick(f.window->table(), Qt::Key_Space);
  f.waitForPlayer();
  ASSERT_TRUE(f.window->player().tl_playing()) << f.label();
  EXPECT_EQ(f.window->player().tl_file_name(), "b.midi");
  EXPECT_EQ(f.window->playButton()->text(), "Stop");
  EXPECT_TRUE(f.window->progressTimerRunning());
  EXPECT_EQ(f.rows()[1].rfind("\u25B6\uFE0E ", 0), 0u) << f.rows()[1];
  // The playhead and the time follow playback.
  testsupport::spinUntil([&] { return f.timeline().playhead() > 0.1; }, 2s);
  EXPECT_GT(f.timeline().playhead(), 0.1);
  EXPECT_NE(f.label().find(" / 0:03"), std::string::npos) << f.label();

  f.select(0);
  f.waitForPlayer();
  EXPECT_EQ(f.window->player().tl_file_name(), "a.midi");
  EXPECT_TRUE(f.window->player().tl_playing());

  QTest::keyClick(f.window->table(), Qt::Key_Space);
  f.waitForPlayer();
  EXPECT_FALSE(f.window->player().tl_playing());
  EXPECT_EQ(f.window->playButton()->text(), "Play");
  EXPECT_FALSE(f.window->progressTimerRunning());

  // Closing stops playback and the reload.
  f.window->tl_double_click(1);
  f.waitForPlayer();
  EXPECT_TRUE(f.window->player().tl_playing());
  f.window->window()->close();
  f.waitForPlayer();
  EXPECT_FALSE(f.window->player().tl_playing());
  EXPECT_FALSE(f.window->reloadTimerRunning());
}

TEST(TLRecordingsWindowTest, ABurstOfRecorderNoticesReloadsOnceASecondAfterTheLastAndOnlyWhileOpen) {
  Fixture f;
  f.show();
  const int saves = f.coordinator->saves;
  for (int i = 0; i < 5; ++i) {
    base::NotificationCenter::defaultCenter().post("TLMIDIRecorderNotesDidChange");
    uitest::drain();
    testsupport::spinUntil([] { return false; }, 200ms);
  }
  EXPECT_TRUE(f.window->reloadPending());
  EXPECT_EQ(f.coordinator->saves, saves);
  ASSERT_TRUE(testsupport::spinUntil([&] { return f.coordinator->saves > saves; }, 15s));
  EXPECT_EQ(f.coordinator->saves, saves + 1);
  EXPECT_FALSE(f.window->reloadPending());

  f.window->window()->close();
  f.coordinator->live = uitest::notesOf({{0, 1, 60}});
  f.window->tl_show_selecting("session_9.midi");
  f.window->window()->close();
  const int closed = f.coordinator->saves;
  base::NotificationCenter::defaultCenter().post("TLMIDIRecorderNotesDidChange");
  uitest::drain();
  EXPECT_FALSE(f.window->reloadPending());
  testsupport::spinUntil([] { return false; }, 1200ms);
  EXPECT_EQ(f.coordinator->saves, closed);
  EXPECT_EQ(f.timeline().notes(), f.coordinator->live);  // the strip is refreshed all the same
}

TEST(TLRecordingsWindowTest, ANewVersionOfATakeKeepsItsOldNotesUntilLoadedAndNamesWithBarsStayApart) {
  Fixture f;
  writeTake(f.path("a|1.midi"), {{0, 60}});
  writeTake(f.path("a.midi"), {{0, 62}});
  setModified(f.path("a|1.midi"), 1000000200);
  setModified(f.path("a.midi"), 1000000100);
  f.show();
  ASSERT_EQ(f.loads.size(), 1u);
  const auto first = uitest::notesOf({{0, 1, 60}});
  f.loads[0].second(first);
  EXPECT_EQ(f.timeline().notes(), first);

  // The same name rewritten: the old notes stay while the new ones load.
  writeTake(f.path("a|1.midi"), {{0, 60}, {1, 61}});
  setModified(f.path("a|1.midi"), 1000000300);
  f.reload();
  ASSERT_EQ(f.loads.size(), 2u);
  EXPECT_EQ(f.timeline().notes(), first);
  const auto second = uitest::notesOf({{0, 1, 60}, {1, 1, 61}});
  f.loads[0].second(uitest::notesOf({{0, 1, 50}}));  // a late result of the old version is dropped
  EXPECT_EQ(f.timeline().notes(), first);
  f.loads[1].second(second);
  EXPECT_EQ(f.timeline().notes(), second);

  // Another take shows empty while it loads, whatever its name shares with the last.
  f.select(1);
  ASSERT_EQ(f.window->selectedName(), "a.midi");
  EXPECT_EQ(f.timeline().notes()->count(), 0u);
  ASSERT_EQ(f.loads.size(), 3u);
  f.loads[2].second(nullptr);  // a file that cannot be read leaves the strip empty
  EXPECT_EQ(f.timeline().notes()->count(), 0u);
}

TEST(TLRecordingsWindowTest, ASeekOnTheSessionTakeSavesItFirstAndPlaysTheSavedFileFromThere) {
  Fixture f;
  f.coordinator->onSave = [&] { writeTake(f.path("session_9.midi"), {{0, 60}, {4, 62}, {8, 64}}); };
  f.show("session_9.midi");
  ASSERT_EQ(f.window->table()->rowCount(), 1);
  const int saves = f.coordinator->saves;
  const auto before = std::chrono::steady_clock::now();
  f.window->tl_seek(2.0);
  f.waitForPlayer();
  EXPECT_EQ(f.coordinator->saves, saves + 1);
  ASSERT_TRUE(f.window->player().tl_playing());
  EXPECT_EQ(f.window->player().tl_file_name(), "session_9.midi");
  // From 2 s on, by no more than the time the test took (a loaded machine stretches it).
  const double position = f.window->player().tl_position();
  const double waited = std::chrono::duration<double>(std::chrono::steady_clock::now() - before).count();
  EXPECT_GE(position, 2.0);
  EXPECT_LE(position, 2.0 + waited + 0.01);
  f.window->player().tl_stop();
}

TEST(TLRecordingsWindowTest, ATakeThatCannotBePlayedBeepsAndSaysWhy) {
  Fixture f;
  writeTake(f.path("silent.midi"), {{0, 60}});
  f.show();
  ASSERT_EQ(f.window->table()->rowCount(), 1);
  fs::resize_file(f.path("silent.midi"), 10);  // cut short after it was listed
  f.window->tl_play_stop();
  f.waitForPlayer();
  EXPECT_FALSE(f.window->player().tl_playing());
  EXPECT_EQ(f.beeps, 1);
  // The reader's reason in place of the length, also after the player's notice.
  EXPECT_EQ(f.label(), "not a Standard MIDI File");
  f.window->tl_show_in_finder();
  EXPECT_EQ(f.revealed, std::vector<std::string>{f.path("silent.midi")});
}

// A take loads off the main thread; meanwhile the window shows it on its
// way (Stop), a newer choice replaces it, and Stop, closing or letting go of
// the window drops it: nothing of a dropped load ever plays.
TEST(TLRecordingsWindowTest, WhileATakeLoadsOnlyTheNewestChoicePlaysAndStopOrCloseDropsIt) {
  Fixture f;
  f.gate = std::make_shared<GatedServices>();
  writeTake(f.path("a.midi"), {{0, 60}, {8, 62}});
  writeTake(f.path("b.midi"), {{0, 70}, {4, 72}});
  setModified(f.path("a.midi"), 1000000200);
  setModified(f.path("b.midi"), 1000000100);
  f.show();
  ASSERT_EQ(f.window->table()->rowCount(), 2);
  auto settle = [&] {
    f.gate->openGate();
    f.waitForPlayer();
    EXPECT_TRUE(testsupport::spinUntil([&] { return f.gate->running == 0; }, 60s));
    uitest::drain();
    f.gate->closeGate();
  };

  // Selecting another take while the first loads plays the other alone.
  f.window->tl_play_stop();
  EXPECT_TRUE(f.player->tl_loading());
  EXPECT_FALSE(f.player->tl_playing());
  EXPECT_EQ(f.window->playButton()->text(), "Stop");
  EXPECT_TRUE(f.window->playButton()->isEnabled());
  f.select(1);
  EXPECT_EQ(f.player->tl_loading_file_name(), "b.midi");
  settle();
  ASSERT_TRUE(f.player->tl_playing());
  EXPECT_EQ(f.player->tl_file_name(), "b.midi");
  EXPECT_EQ(f.rows()[1].rfind("\u25B6\uFE0E ", 0), 0u) << f.rows()[1];
  EXPECT_EQ(f.rows()[0].find("\u25B6"), std::string::npos) << f.rows()[0];
  EXPECT_TRUE(f.window->progressTimerRunning());

  struct Case {
    const char* what;
    std::function<void()> drop;
  } cases[] = {{"Stop", [&] { f.window->tl_play_stop(); }}, {"close", [&] { f.window->window()->close(); }}};
  for (const auto& c : cases) {
    f.window->tl_show();
    if (f.player->tl_playing()) f.window->tl_play_stop();
    ASSERT_FALSE(f.player->tl_playing()) << c.what;
    f.window->tl_play_stop();  // the selection, b, loads
    ASSERT_TRUE(f.player->tl_loading()) << c.what;
    c.drop();
    EXPECT_FALSE(f.player->tl_loading()) << c.what;
    uitest::drain();
    EXPECT_EQ(f.window->playButton()->text(), "Play") << c.what;
    settle();
    testsupport::spinUntil([] { return false; }, 100ms);  // a late start would show by now
    uitest::drain();
    EXPECT_FALSE(f.player->tl_playing()) << c.what;
    EXPECT_EQ(f.beeps, 0) << c.what;
  }

  // The window let go of while its take loads: nothing plays afterwards.
  f.window->tl_show();
  f.window->tl_play_stop();
  ASSERT_TRUE(f.player->tl_loading());
  f.window.reset();
  EXPECT_FALSE(f.player->tl_loading());
  f.gate->openGate();
  ASSERT_TRUE(testsupport::spinUntil(
      [&] {
        uitest::drain();
        return f.gate->running == 0;
      },
      60s));
  testsupport::spinUntil([] { return false; }, 100ms);
  uitest::drain();
  EXPECT_FALSE(f.player->tl_playing());
  EXPECT_EQ(f.beeps, 0);
}

// A take removed after it was chosen and before it was read cannot play:
// the beep and the file system's reason, once the load came back.
TEST(TLRecordingsWindowTest, ATakeRemovedWhileItLoadsBeepsAndSaysWhy) {
  Fixture f;
  f.gate = std::make_shared<GatedServices>();
  writeTake(f.path("a.midi"), {{0, 60}});
  f.show();
  ASSERT_EQ(f.window->table()->rowCount(), 1);
  f.window->tl_play_stop();
  ASSERT_TRUE(f.player->tl_loading());
  fs::remove(f.path("a.midi"));
  f.gate->openGate();
  f.waitForPlayer();
  EXPECT_FALSE(f.player->tl_playing());
  EXPECT_EQ(f.beeps, 1);
  EXPECT_NE(f.label().find(f.path("a.midi")), std::string::npos) << f.label();
  EXPECT_EQ(f.window->playButton()->text(), "Play");
}

}  // namespace
