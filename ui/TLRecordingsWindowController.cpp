/*
 * Keeps a window of takes in step with three sources: the scanned folder, the player and the live
 * session. Each source has a handler that refreshes the widgets concerned. Playback starts go
 * through tl_play_from to the player, whose state notices bring the result back to the table and
 * transport. The selection is a file name, not a row, because rows move between scans.
 * my_selecting mutes the table's selection signal while code changes the table, and my_alive
 * expires so that late callbacks leave a destroyed controller alone.
 */
#include "ui/TLRecordingsWindowController.h"

#include <QApplication>
#include <QCloseEvent>
#include <QHeaderView>
#include <QKeyEvent>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QTableWidget>
#include <QTimer>
#include <QVBoxLayout>
#include <chrono>
#include <filesystem>

#include "engine/core/QMSLogic.h"
#include "engine/TLRecordingPlayer.h"
#include "platform/app/Workspace.h"
#include "platform/gfx/GpuSurface.h"
#include "platform/base/MainQueue.h"
#include "platform/base/UserDefaults.h"
#include "ui/QMSNSTopView.h"
#include "ui/QMSTopBarCoordinator.h"
#include "ui/vector/TLNVGStripView.h"
#include "wrenlow/WRLLog.h"

namespace {

// U+25B6 is the play triangle; U+FE0E after it asks for the plain text glyph instead of the emoji
// one.
constexpr const char* kPlayingPrefix = "\u25B6\uFE0E ";

double secondsSinceReferenceDate(TLRecording::Date date) {
  // The reference date is 2001-01-01 00:00:00 UTC.
  using namespace std::chrono;
  // Shifts a count from 1970 to one from 2001: 978307260 becomes 60.0.
  return duration<double>(date.time_since_epoch()).count() - 978307200.0;
}

// Without the Avenir face the application's own font stands in at 13 points, and bold alone then
// marks the playing row.
QFont makeCellFont(bool playing) {
  const auto font = gfx::Font::named(playing ? "AvenirNext-DemiBold" : "AvenirNext-Regular", 12.4);
  if (font) return QMSNSTopView::tl_native_font(*font);
  QFont fallback = QApplication::font();
  fallback.setPointSizeF(13);
  fallback.setBold(playing);
  return fallback;
}

// Looked up once: a listing of many takes sets them on every cell.
const QFont& cellFont(bool playing) {
  // Built at the first call, not at program load, because the fallback reads the application's
  // font.
  static const QFont regular = makeCellFont(false), demiBold = makeCellFont(true);
  return playing ? demiBold : regular;
}

}  // namespace

// The lambda runs once, at the first call. Nothing here deletes the controller, so its window and
// observers stay for the rest of the run.
TLRecordingsWindowController& TLRecordingsWindowController::shared() {
  static auto* controller = [] {
    Services services;
    services.folder = QMSLogic::shared().midi_path();
    services.sessionFileName = "session_" + std::to_string(QMSLogic::shared().session()) + ".midi";
    services.player = TLRecordingPlayer::shared();
    return new TLRecordingsWindowController(std::move(services));
  }();
  return *controller;
}

// The player must be set, since the first listing already dereferences it. The window is built
// before the list because every listing writes to the table, the empty label and the strip.
TLRecordingsWindowController::TLRecordingsWindowController(Services services) : my_services(std::move(services)) {
  if (!my_services.loadNotes) my_services.loadNotes = TLTimelineNotes::tl_load_completion;
  if (!my_services.beep) my_services.beep = [] { QApplication::beep(); };
  tl_build_window();
  my_list = std::make_unique<TLRecordingList>(my_services.folder);
  // Callbacks hold only a weak copy of the token, so one that arrives after destruction sees it
  // expired and never touches this.
  std::weak_ptr<int> alive = my_alive;
  my_list->setTl_changed([this, alive](const std::vector<TLRecording>&) {
    if (!alive.expired()) tl_list_changed();
  });
  auto& center = base::NotificationCenter::defaultCenter();
  // Both observers ask for the main queue because their handlers change widgets.
  my_player_observer = center.addObserver(TLRecordingPlayer::kStateDidChange, &base::MainQueue::shared(),
                                          [this, alive](const base::Notification&) {
                                            if (!alive.expired()) tl_player_changed();
                                          });
  my_recorder_observer = center.addObserver("TLMIDIRecorderNotesDidChange", &base::MainQueue::shared(),
                                            [this, alive](const base::Notification&) {
                                              if (!alive.expired()) tl_session_changed();
                                            });
  // The list tells only changes: a folder that stays empty is shown empty from the start.
  tl_list_changed();
}

TLRecordingsWindowController::~TLRecordingsWindowController() {
  // What the window started ends with it, a take still loading too.
  if (my_services.player) my_services.player->tl_stop();
  auto& center = base::NotificationCenter::defaultCenter();
  center.removeObserver(my_player_observer);
  center.removeObserver(my_recorder_observer);
  // From here on, a notes load or a notice still under way finds its token expired.
  my_alive.reset();
  // The window is destroyed only after this body, together with the members. With the filters
  // removed, events sent during that teardown no longer reach eventFilter.
  if (my_window) my_window->removeEventFilter(this);
  if (my_table) my_table->removeEventFilter(this);
  if (my_strip) my_strip->removeEventFilter(this);
  // Declared before my_window, the list would otherwise outlive the window it reports to.
  my_list.reset();
}

// --- the window ---

void TLRecordingsWindowController::tl_build_window() {
  // my_window owns the widgets made below through Qt parentage; the member pointers to them only
  // point and must not be deleted separately.
  my_window = std::make_unique<QWidget>(nullptr, Qt::Tool);
  QWidget& w = *my_window;
  w.setWindowTitle("Recordings");
  w.resize(460, 430);
  w.setMinimumSize(360, 290);
  w.installEventFilter(this);

  my_play_button = new QPushButton("Play", &w);
  my_play_button->setMinimumWidth(76);
  // The shortcut serves Space elsewhere in the window; the table and the strip are handled in
  // eventFilter.
  my_play_button->setShortcut(QKeySequence(Qt::Key_Space));
  connect(my_play_button, &QPushButton::clicked, this, [this] { tl_play_stop(); });

  my_time_label = new QLabel(&w);
  my_time_label->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
  const auto timeFont = gfx::Font::named("AvenirNext-Regular", 11.4);
  my_time_label->setFont(QMSNSTopView::tl_native_font(timeFont ? *timeFont : gfx::Font::monospacedDigitSystemFont(12)));
  // Wide enough for a playing hour-long take, so the position never crowds out the length.
  my_time_label->setMinimumWidth(my_time_label->fontMetrics().horizontalAdvance("0:00:00 / 0:00:00"));
  my_time_label->setSizePolicy(QSizePolicy::Minimum, QSizePolicy::Fixed);

  my_strip = new TLNVGStripView(QRectF(0, 0, 432, 76), nullptr, &w);
  my_strip->setFixedHeight(76);
  my_strip->setAccessibleName("Notes of the selected recording");
  my_strip->timeline()->setShowsTime(false);
  std::weak_ptr<int> alive = my_alive;
  // A click on the strip arrives as seconds into the take and may start playback, not just move
  // it; see tl_seek.
  my_strip->timeline()->setSeek([this, alive](TLNVGTimeline*, double seconds) {
    if (!alive.expired()) tl_seek(seconds);
  });

  my_table = new QTableWidget(0, 3, &w);
  my_table->setHorizontalHeaderLabels({"Recorded", "Length", "Notes"});
  my_table->setAlternatingRowColors(true);
  my_table->setSelectionBehavior(QAbstractItemView::SelectRows);
  my_table->setSelectionMode(QAbstractItemView::SingleSelection);
  my_table->setEditTriggers(QAbstractItemView::NoEditTriggers);
  my_table->verticalHeader()->hide();
  my_table->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
  my_table->setFrameShape(QFrame::StyledPanel);
  my_table->setTextElideMode(Qt::ElideRight);
  my_table->horizontalHeader()->setMinimumSectionSize(50);
  my_table->setColumnWidth(0, 220);
  my_table->setColumnWidth(1, 70);
  my_table->setColumnWidth(2, 70);
  // Only the user's choices pass: changes made by the code are muted by my_selecting, and a
  // cleared selection keeps the last selected name.
  connect(my_table, &QTableWidget::itemSelectionChanged, this, [this] {
    if (my_selecting) return;
    const auto rows = my_table->selectionModel()->selectedRows();
    if (!rows.isEmpty()) tl_selection_did_change(rows.first().row());
  });
  connect(my_table, &QTableWidget::cellDoubleClicked, this, [this](int row, int) { tl_double_click(row); });
  // Space plays and stops also while the table or the strip has the focus.
  my_table->installEventFilter(this);
  my_strip->installEventFilter(this);

  // The label lies over the table and belongs to no layout, so its geometry is set by hand on each
  // window resize and each listing.
  my_empty_label = new QLabel(kEmptyText, my_table);
  my_empty_label->setAlignment(Qt::AlignCenter);
  my_empty_label->setWordWrap(true);
  my_empty_label->setForegroundRole(QPalette::PlaceholderText);
  my_empty_label->hide();

  auto* reveal = new QPushButton("Show in File Manager", &w);
  connect(reveal, &QPushButton::clicked, this, [this] { tl_show_in_finder(); });

  auto* layout = new QVBoxLayout(&w);
  layout->setContentsMargins(14, 12, 14, 12);
  layout->setSpacing(10);
  auto* top = new QHBoxLayout;
  top->addWidget(my_play_button);
  top->addStretch(1);
  top->addSpacing(10);
  top->addWidget(my_time_label);
  layout->addLayout(top);
  layout->addWidget(my_strip);
  // The stretch factor gives extra height to the table; the strip keeps its fixed 76.
  layout->addWidget(my_table, 1);
  auto* bottom = new QHBoxLayout;
  bottom->addStretch(1);
  bottom->addWidget(reveal);
  layout->addLayout(bottom);
}

QWidget* TLRecordingsWindowController::window() const { return my_window.get(); }

// Qt offers a key as ShortcutOverride before it tries shortcuts. Accepting Space there stops the
// button's shortcut from firing, and the key then comes back as a KeyPress, which is where
// playback toggles. Without the first step the same key could reach the button instead.
bool TLRecordingsWindowController::eventFilter(QObject* watched, QEvent* event) {
  if ((watched == my_table || watched == my_strip) &&
      (event->type() == QEvent::ShortcutOverride || event->type() == QEvent::KeyPress)) {
    const auto* key = static_cast<QKeyEvent*>(event);
    if (key->key() == Qt::Key_Space && key->modifiers() == Qt::NoModifier) {
      // Taken here, so the table's type-ahead search never sees it.
      event->accept();
      // A held key is swallowed but toggles only once, as its repeats are skipped.
      if (event->type() == QEvent::KeyPress && !key->isAutoRepeat()) tl_play_stop();
      return event->type() == QEvent::KeyPress;
    }
  }
  // Both events are passed on, so the window still closes and lays itself out. The label is
  // checked because the filter is installed before the label is made.
  if (watched == my_window.get()) {
    if (event->type() == QEvent::Close) tl_window_will_close();
    if (event->type() == QEvent::Resize && my_empty_label) my_empty_label->setGeometry(my_table->viewport()->geometry());
  }
  return QObject::eventFilter(watched, event);
}

void TLRecordingsWindowController::tl_show() { tl_show_selecting(std::nullopt); }

void TLRecordingsWindowController::tl_show_selecting(const std::optional<std::string>& name) {
  // Selected right away, since the list reports only changes: a reload that finds the same takes
  // would not bring the new selection to the table.
  if (name) {
    my_selected_name = name;
    tl_select_row();
    tl_update_transport();
  }
  // A window already open stays where the user put it.
  if (!my_window->isVisible()) {
    const std::string saved = base::UserDefaults::standard().string(kFrameKey);
    if (saved.empty() || !my_window->restoreGeometry(QByteArray::fromBase64(QByteArray::fromStdString(saved)))) {
      if (QScreen* screen = QGuiApplication::primaryScreen()) {
        // Centres the window when no frame was saved or the saved one is refused. On an available
        // area of 1920 by 1040 at the origin, a 460 by 430 window gets its top left corner at
        // (730, 305).
        QRect frame(QPoint(), my_window->size());
        frame.moveCenter(screen->availableGeometry().center());
        my_window->move(frame.topLeft());
      }
    }
  }
  my_window->show();
  my_window->raise();
  tl_reload();
  // Showing twice must not leave two timers running. Replacing the timer also puts the next rescan
  // five seconds after the one just made.
  delete my_reload_timer;
  my_reload_timer = new QTimer(this);
  my_reload_timer->setInterval(std::chrono::seconds(5));
  connect(my_reload_timer, &QTimer::timeout, this, [this] { tl_reload(); });
  my_reload_timer->start();
}

// Runs from the event filter while the window still has its frame, which is stored as Base64
// because the defaults keep it as a string. The progress timer is not touched here;
// tl_update_transport drops it once it finds nothing playing.
void TLRecordingsWindowController::tl_window_will_close() {
  base::UserDefaults::standard().set(kFrameKey, base::Value(my_window->saveGeometry().toBase64().toStdString()));
  tl_cancel_delayed_reload();
  delete my_reload_timer;
  my_reload_timer = nullptr;
  my_services.player->tl_stop();
}

// A timer exists only while it is needed, so a non-null pointer stands for a running one. Code
// that ends a timer must therefore null its pointer too.
bool TLRecordingsWindowController::reloadTimerRunning() const { return my_reload_timer != nullptr; }
bool TLRecordingsWindowController::progressTimerRunning() const { return my_progress_timer != nullptr; }
bool TLRecordingsWindowController::reloadPending() const { return my_delayed_reload != nullptr; }

void TLRecordingsWindowController::tl_cancel_delayed_reload() {
  delete my_delayed_reload;
  my_delayed_reload = nullptr;
}

// --- the list ---

void TLRecordingsWindowController::tl_reload() {
  // Saved before the scan, so that the session take is listed with the notes played so far.
  QMSTopBarCoordinator::shared().qms_save_recording();
  my_list->setCurrentFileName(my_services.sessionFileName);
  my_list->tl_reload();
}

void TLRecordingsWindowController::tl_list_changed() {
  const auto& takes = my_list->recordings();
  for (const TLRecording& take : takes)
    WRLLog::shared().Log_varlog(5, "Take listed: %s, %llu notes, %s%s", take.name.c_str(),
                                static_cast<unsigned long long>(take.notes),
                                TLRecordingList::tl_time_string(take.duration).c_str(), take.current ? ", recording" : "");
  // The selection survives if its take is still listed, or if it is the session take, which may
  // have no listed file yet. Otherwise the first take replaces it: with C selected and only B and
  // A listed, B becomes selected.
  if (!my_selected_name || (!my_list->tl_recording_named(*my_selected_name) && !tl_is_session(*my_selected_name)))
    my_selected_name = takes.empty() ? std::nullopt : std::optional<std::string>(takes.front().name);
  // The order matters: rows are filled before one is selected, and the transport comes last.
  tl_reload_table();
  tl_select_row();
  my_empty_label->setGeometry(my_table->viewport()->geometry());
  my_empty_label->setVisible(takes.empty());
  tl_update_transport();
}

void TLRecordingsWindowController::tl_reload_table() {
  const auto& takes = my_list->recordings();
  const auto& player = *my_services.player;
  // Changing the row count may move the table's selection, which must not be taken for a choice by
  // the user. The flag is plain, not counted, so tl_select_row, which clears it too, must run
  // after this method and not inside it.
  my_selecting = true;
  my_table->setRowCount(static_cast<int>(takes.size()));
  for (int row = 0; row < static_cast<int>(takes.size()); ++row) {
    const TLRecording& take = takes[row];
    // Matched by file name, as the player knows the take by its file and not by its row.
    const bool playing = player.tl_playing() && player.tl_file_name() == take.name;
    std::string title = take.tl_title();
    if (take.current) title += "  (recording)";
    if (playing) title = kPlayingPrefix + title;
    const std::string texts[3] = {title, TLRecordingList::tl_time_string(take.duration), std::to_string(take.notes)};
    for (int column = 0; column < 3; ++column) {
      QTableWidgetItem* item = my_table->item(row, column);
      // Cells are reused between listings; only new rows need items, which the table then owns.
      if (!item) {
        item = new QTableWidgetItem;
        my_table->setItem(row, column, item);
      }
      item->setText(QString::fromStdString(texts[column]));
      item->setFont(cellFont(playing));
      item->setTextAlignment(Qt::AlignLeft | Qt::AlignVCenter);
    }
  }
  my_selecting = false;
}

// Carries the selected name over to the table under the same mute. If the name is not listed, no
// row stays selected, but the name itself is kept.
void TLRecordingsWindowController::tl_select_row() {
  const auto& takes = my_list->recordings();
  my_selecting = true;
  my_table->clearSelection();
  for (int row = 0; row < static_cast<int>(takes.size()); ++row)
    if (my_selected_name && takes[row].name == *my_selected_name) {
      my_table->selectRow(row);
      break;
    }
  my_selecting = false;
}

// Looked up afresh at each call, so size, length and date come from the latest listing. The result
// is empty when nothing is selected or the name is not listed, as can happen with the session
// take.
std::optional<TLRecording> TLRecordingsWindowController::tl_selected_take() const {
  if (!my_selected_name) return std::nullopt;
  return my_list->tl_recording_named(*my_selected_name);
}

bool TLRecordingsWindowController::tl_is_session(const std::string& name) const {
  // Only the last path component counts: a recording at /a/session_7.midi matches
  // "session_7.midi". With no recording path, no name matches.
  const std::string url = QMSTopBarCoordinator::shared().qms_recording_url();
  return !url.empty() && std::filesystem::path(url).filename().string() == name;
}

// --- actions ---

void TLRecordingsWindowController::tl_selection_did_change(int row) {
  const auto& takes = my_list->recordings();
  if (row < 0 || row >= static_cast<int>(takes.size())) return;
  // Copied, so the take stays valid even if the listing is replaced while playback starts.
  const TLRecording take = takes[row];
  // Choosing the same take again neither restarts it nor clears a shown error.
  if (my_selected_name == take.name) return;
  my_selected_name = take.name;
  my_play_error.clear();
  auto& player = *my_services.player;
  // While the player is busy, a new choice takes over: with A playing, selecting B plays B from
  // the start. When the player is idle, selecting only shows the take.
  if ((player.tl_playing() && player.tl_file_name() != take.name) ||
      (player.tl_loading() && player.tl_loading_file_name() != take.name))
    tl_play(take);
  tl_update_transport();
}

void TLRecordingsWindowController::tl_double_click(int row) {
  const auto& takes = my_list->recordings();
  if (row < 0 || row >= static_cast<int>(takes.size())) return;
  const TLRecording take = takes[row];
  // Unlike a selection, a double click starts the take from zero even if it is already playing.
  // The row is selected later, through tl_player_changed.
  my_selected_name = take.name;
  tl_play(take);
}

void TLRecordingsWindowController::tl_play_stop() {
  auto& player = *my_services.player;
  // A take still loading counts as busy, so a second press cancels it instead of asking for it
  // again.
  if (player.tl_playing() || player.tl_loading()) {
    player.tl_stop();
    return;
  }
  std::optional<TLRecording> take = tl_selected_take();
  // Falls back to the first listed take when the selected name has no file in the list; with an
  // empty list nothing happens.
  if (!take && !my_list->recordings().empty()) take = my_list->recordings().front();
  if (!take) return;
  my_selected_name = take->name;
  tl_select_row();
  tl_play(*take);
}

void TLRecordingsWindowController::tl_play(const TLRecording& take) { tl_play_from(take, 0); }

void TLRecordingsWindowController::tl_play_from(const TLRecording& take, double seconds) {
  // Cleared before the player is called, so a failure it reports, however early, is not wiped
  // afterwards.
  my_play_error.clear();
  // The player reads the file, so the live take must be written out first or its latest notes
  // would be missing.
  if (tl_is_session(take.name)) QMSTopBarCoordinator::shared().qms_save_recording();
  std::weak_ptr<int> alive = my_alive;
  // The name is captured by value because the take is only a reference and the answer may come
  // later. Success needs no handling here, as the player's state notice refreshes the window.
  my_services.player->tl_play_from_error(take, seconds, [this, alive, name = take.name](bool played, const WRLError& error) {
    if (!played && !alive.expired()) tl_play_failed(name, error.message);
  });
  // What played before has stopped; the transport says the take is on its way.
  tl_player_changed();
}

void TLRecordingsWindowController::tl_play_failed(const std::string& name, const std::string& message) {
  // The reason is kept in my_play_error, not just written to the label, because tl_update_progress
  // rewrites the label at every refresh.
  WRLLog::shared().Log_varlog(2, "play %s: %s", name.c_str(), message.c_str());
  my_services.beep();
  // The player's own notice of the failed attempt follows; the reason stays over it.
  my_play_error = message.empty() ? kCannotPlay : message;
  my_time_label->setText(QString::fromStdString(my_play_error));
}

// Three outcomes: a finished take that is playing jumps within the player; any other listed take
// starts at the given position, so 12.5 on an idle take plays from 12.5 seconds; an unlisted
// session take is only saved. The session take restarts even while it plays, because its file may
// have grown since it was loaded.
void TLRecordingsWindowController::tl_seek(double seconds) {
  const std::optional<TLRecording> take = tl_selected_take();
  const bool session = my_selected_name && tl_is_session(*my_selected_name);
  my_play_error.clear();
  auto& player = *my_services.player;
  if (take && !session && player.tl_playing() && player.tl_file_name() == take->name) {
    player.tl_seek(seconds);
    return;
  }
  if (!take) {
    if (session) QMSTopBarCoordinator::shared().qms_save_recording();
    return;
  }
  tl_play_from(*take, seconds);  // saves the session take first
}

void TLRecordingsWindowController::tl_reveal_first_entry_of(const std::string& folder) {
  std::string reveal = folder;
  std::error_code error;
  // With the error_code form, a folder that cannot be opened sets the error instead of throwing,
  // and the folder itself is revealed.
  std::filesystem::directory_iterator entries(folder, error);
  if (!error && entries != std::filesystem::directory_iterator())
    reveal = (std::filesystem::path(folder) / entries->path().filename()).string();
  app::Workspace::revealInFileViewer(reveal);
}

void TLRecordingsWindowController::tl_show_in_finder() {
  // A selected name that is not listed counts as no selection, so the folder is shown.
  if (const auto take = tl_selected_take())
    app::Workspace::revealInFileViewer(take->url);
  else
    app::Workspace::revealInFileViewer(my_services.folder);
}

// --- observers ---

void TLRecordingsWindowController::tl_player_changed() {
  // The play mark and the bold font follow the player, so the rows are rewritten, not just the
  // transport.
  tl_reload_table();
  tl_select_row();
  tl_update_transport();
}

void TLRecordingsWindowController::tl_session_changed() {
  // The strip follows the notes at once, but the rescan waits until one second has passed without
  // a change: with changes at 0, 0.4 and 0.9 seconds it runs at 1.9. A hidden window skips it,
  // since tl_show reloads anyway.
  tl_update_strip();
  if (!my_window->isVisible()) return;
  tl_cancel_delayed_reload();
  my_delayed_reload = new QTimer(this);
  my_delayed_reload->setSingleShot(true);
  my_delayed_reload->setInterval(std::chrono::seconds(1));
  connect(my_delayed_reload, &QTimer::timeout, this, [this] {
    // The timer is still emitting its signal, so it may not be deleted directly. The pointer is
    // cleared before the reload, so a change notice raised by saving can set up a new timer.
    my_delayed_reload->deleteLater();
    my_delayed_reload = nullptr;
    tl_reload();
  });
  my_delayed_reload->start();
}

// --- transport, progress, strip ---

void TLRecordingsWindowController::tl_update_transport() {
  const bool playing = my_services.player->tl_playing();
  // A take loading stops with the same button.
  const bool busy = playing || my_services.player->tl_loading();
  my_play_button->setText(busy ? "Stop" : "Play");
  // Stop must stay reachable even if the list has become empty while a take plays or loads.
  if (busy) my_play_button->setEnabled(true);
  if (playing) {
    // A running timer is kept, as this method is called on every state or list change.
    if (!my_progress_timer) {
      my_progress_timer = new QTimer(this);
      my_progress_timer->setInterval(std::chrono::milliseconds(33));  // 1/30 s
      connect(my_progress_timer, &QTimer::timeout, this, [this] { tl_update_progress(); });
      my_progress_timer->start();
    }
  } else {
    // While a take loads, the button keeps its state from above; only when idle does it depend on
    // there being a take to play.
    if (!busy) my_play_button->setEnabled(!my_list->recordings().empty());
    delete my_progress_timer;
    my_progress_timer = nullptr;
  }
  tl_update_strip();
  tl_update_progress();
}

void TLRecordingsWindowController::tl_update_progress() {
  const auto& player = *my_services.player;
  auto& timeline = *my_strip->timeline();
  if (player.tl_playing()) {
    // During a drag the playhead belongs to the user; setting it here would pull it back 30 times
    // a second.
    if (!timeline.tl_scrubbing()) timeline.setPlayhead(player.tl_position());
    my_time_label->setText(QString::fromStdString(TLRecordingList::tl_time_string(player.tl_position()) + " / " +
                                                  TLRecordingList::tl_time_string(player.tl_duration())));
    return;
  }
  // With nothing playing, the playhead goes to -1, ahead of any take's start. The label then shows
  // the last failure if there is one, else the selected take's length.
  timeline.setPlayhead(-1);
  if (!my_play_error.empty()) {
    my_time_label->setText(QString::fromStdString(my_play_error));
    return;
  }
  const auto take = tl_selected_take();
  my_time_label->setText(take ? QString::fromStdString(TLRecordingList::tl_time_string(take->duration)) : QString());
}

void TLRecordingsWindowController::tl_update_strip() {
  const auto& player = *my_services.player;
  auto& timeline = *my_strip->timeline();
  // Sources are tried in order: the playing take's notes, the live recording, then the selected
  // file. A playing take without notes falls through to the selection.
  if (player.tl_playing() && player.tl_notes() && player.tl_notes()->count() > 0) {
    timeline.setNotes(player.tl_notes());
    return;
  }
  if (my_selected_name && tl_is_session(*my_selected_name)) {
    // Live notes come from the coordinator, not from a file. Forgetting the name and key makes the
    // next selected file load afresh.
    timeline.setNotes(QMSTopBarCoordinator::shared().qms_recorded_notes());
    my_strip_name.reset();
    my_strip_key.clear();
    return;
  }
  const auto take = tl_selected_take();
  if (!take) {
    timeline.setNotes(nullptr);
    my_strip_name.reset();
    my_strip_key.clear();
    return;
  }
  // Size and time together tell versions of one file apart: 2048 bytes modified at 1978307200 give
  // "2048|1000000000.000000".
  const std::string key = std::to_string(take->size) + "|" + std::to_string(secondsSinceReferenceDate(take->modified));
  // Also true while that load is still under way, so repeated updates do not start it again. A
  // load that gave no notes is not retried until the file or the selection changes.
  if (my_strip_name == take->name && my_strip_key == key) {
    timeline.setNotes(my_strip_notes);
    return;
  }
  // Another take shows empty while it loads; a new version of the same take keeps its old notes meanwhile.
  if (my_strip_name != take->name) my_strip_notes.reset();
  // Set before loading, because the callback compares against them to know whether its answer is
  // still wanted.
  my_strip_name = take->name;
  my_strip_key = key;
  timeline.setNotes(my_strip_notes);
  std::weak_ptr<int> alive = my_alive;
  my_services.loadNotes(take->url, [this, alive, name = take->name, key](TLTimelineNotes::Ptr notes) {
    // If the user moves from A to B before A's notes arrive, the names differ and A's are dropped;
    // an older version of the same file fails on the key.
    if (alive.expired() || my_strip_name != name || my_strip_key != key) return;
    my_strip_notes = std::move(notes);
    // During playback the strip is left alone; the notes are kept and shown at the next update
    // after it ends.
    if (!my_services.player->tl_playing()) my_strip->timeline()->setNotes(my_strip_notes);
  });
}
