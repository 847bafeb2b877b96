#pragma once
// The recordings window: a utility window that lists the takes of the
// recordings folder newest first, plays one back (Space toggles), shows its
// notes on a strip with a playhead that seeks, and shows takes in the file
// manager. One controller for the whole run owns the only takes list; closing
// only hides the window and stops its timers and playback. The take being
// recorded is listed and marked, and its strip follows the live recording; it
// is read only from the file the coordinator has just saved. Selection is kept
// by file name across reloads. Timers run only while needed: the 5 s reload
// while the window is open, the 1/30 s progress while a take plays.
// Main thread only.

#include <QObject>
#include <QPointer>
#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "engine/TLRecording.h"
#include "engine/TLRecordingList.h"
#include "engine/TLTimelineNotes.h"
#include "platform/base/NotificationCenter.h"

class QLabel;
class QPushButton;
class QTableWidget;
class QTimer;
class QWidget;
class TLNVGStripView;
class TLRecordingPlayer;

class TLRecordingsWindowController : public QObject {
  Q_OBJECT
 public:
  using NotesLoader = std::function<void(const std::string& path, std::function<void(TLTimelineNotes::Ptr)>)>;
  struct Services {
    std::string folder;           // the recordings folder
    std::string sessionFileName;  // this launch's take: "session_N.midi"
    std::shared_ptr<TLRecordingPlayer> player;
    NotesLoader loadNotes;        // TLTimelineNotes::tl_load_completion unless given
    std::function<void()> beep;   // the desktop's beep unless given
  };
  static constexpr const char* kFrameKey = "TLRecordingsWindow";
  static constexpr const char* kEmptyText = "No recordings yet. Everything played is recorded automatically.";
  static constexpr const char* kCannotPlay = "This recording cannot be played.";

  // The run's controller, on the program's folder, launch and player; made on first use.
  static TLRecordingsWindowController& shared();
  explicit TLRecordingsWindowController(Services services);
  ~TLRecordingsWindowController() override;

  void tl_show();
  void tl_show_selecting(const std::optional<std::string>& name);
  // Saves the session take, then rescans the folder.
  void tl_reload();

  // Actions.
  void tl_play_stop();
  void tl_double_click(int row);
  void tl_show_in_finder();
  void tl_selection_did_change(int row);
  void tl_window_will_close();

  // Observers.
  void tl_player_changed();
  void tl_session_changed();

  void tl_seek(double seconds);
  bool tl_is_session(const std::string& name) const;
  // Shows the folder's first entry, in listing order, in the file manager;
  // the folder itself when it is empty or cannot be read.
  static void tl_reveal_first_entry_of(const std::string& folder);

  // For tests and the shell.
  QWidget* window() const;
  QTableWidget* table() const { return my_table; }
  QPushButton* playButton() const { return my_play_button; }
  QLabel* timeLabel() const { return my_time_label; }
  QLabel* emptyLabel() const { return my_empty_label; }
  TLNVGStripView* strip() const { return my_strip; }
  const std::optional<std::string>& selectedName() const { return my_selected_name; }
  TLRecordingList& list() { return *my_list; }
  bool reloadTimerRunning() const;
  bool progressTimerRunning() const;
  bool reloadPending() const;
  TLRecordingPlayer& player() const { return *my_services.player; }

 protected:
  bool eventFilter(QObject* watched, QEvent* event) override;

 private:
  void tl_build_window();
  void tl_list_changed();
  void tl_select_row();
  void tl_update_transport();
  void tl_update_progress();
  void tl_update_strip();
  void tl_reload_table();
  void tl_play(const TLRecording& take);
  void tl_play_from(const TLRecording& take, double seconds);
  void tl_play_failed(const std::string& name, const std::string& message);
  std::optional<TLRecording> tl_selected_take() const;
  void tl_cancel_delayed_reload();

  Services my_services;
  std::unique_ptr<TLRecordingList> my_list;
  std::optional<std::string> my_selected_name;
  std::unique_ptr<QWidget> my_window;
  QTableWidget* my_table = nullptr;
  QPushButton* my_play_button = nullptr;
  TLNVGStripView* my_strip = nullptr;
  QLabel* my_time_label = nullptr;
  QLabel* my_empty_label = nullptr;
  // The take whose notes my_strip_notes hold: its name apart from the rest
  // of the key (size and modification time), so no name can be mistaken
  // for another's.
  std::optional<std::string> my_strip_name;
  std::string my_strip_key;
  TLTimelineNotes::Ptr my_strip_notes;
  QTimer* my_reload_timer = nullptr;
  QTimer* my_progress_timer = nullptr;
  QTimer* my_delayed_reload = nullptr;
  // Why the last play failed: shown in place of the length until the user plays or selects again.
  std::string my_play_error;
  bool my_selecting = false;
  std::shared_ptr<int> my_alive = std::make_shared<int>(0);
  base::NotificationCenter::Token my_player_observer = 0, my_recorder_observer = 0;
};
