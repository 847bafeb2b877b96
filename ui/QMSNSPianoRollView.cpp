/*
 * Lays out the keyboard strip from the controller's key models and keeps it in step with MIDI
 * traffic, the project's scale and tempo, and the mouse. Building fills my_layers_ and
 * my_info_layers_, which the later updates walk, and then registers the listeners. Event work hops
 * to the main queue and first checks my_listener through a weak pointer. The mouse works the other
 * way: a press lights a key, marks it down and tells the controller to play, and that down mark is
 * what later finds the note to end.
 */
#include "ui/QMSNSPianoRollView.h"

#include <QEvent>
#include <QTimer>
#include <cmath>

#include "engine/core/QMSConst.h"
#include "engine/core/QMSLogic.h"
#include "engine/core/QMSProjectInfoController.h"
#include "ui/documents/QMSDocumentController.h"
#include "engine/records/QMSScheduleCommands.h"
#include "platform/base/MainQueue.h"
#include "theory/QMSKeyInfo.h"
#include "theory/QMSScaleModel.h"
#include "ui/QMSPianoRollViewController.h"
#include "ui/vector/TLNVGKey.h"
#include "ui/vector/TLNVGKeyInfo.h"
#include "ui/vector/TLNVGNamedColors.h"
#include "ui/vector/TLNVGPulse.h"
#include "ui/vector/TLNVGView.h"
#include "wrenlow/WRLEventCenter.h"
#include "wrenlow/WRLUtility.h"

namespace {

constexpr double kFlash = 0.25;
constexpr int kFlashHoldMs = 500;
constexpr double kLightSize = 6;

// The batch an event carries, by value or shared.
std::optional<QMSScheduleCommands> batchOf(const WRLEvent& event) {
  // The batch is copied out in each case, so the result does not depend on the event living on. A
  // null shared pointer counts as no batch and ends in nullopt.
  if (const auto* value = event.wl_bag_as<QMSScheduleCommands>()) return *value;
  if (const auto* shared = event.wl_bag_as<std::shared_ptr<const QMSScheduleCommands>>())
    if (*shared) return **shared;
  if (const auto* shared = event.wl_bag_as<std::shared_ptr<QMSScheduleCommands>>())
    if (*shared) return **shared;
  return std::nullopt;
}

}  // namespace

QMSNSPianoRollView::QMSNSPianoRollView(QWidget* parent) : QMSNSView(parent) {}

QMSNSPianoRollView::~QMSNSPianoRollView() {
  // The raw address serves only as the key for removing the listeners. my_listener is reset first,
  // so work still waiting on the main queue finds its weak pointer expired and leaves the view
  // alone.
  const void* listener = my_listener.get();
  my_listener.reset();
  kj_cancelTimer(my_metronomo_monitor_);
  if (piano_layer_) piano_layer_->setTl_mouse_delegate(nullptr);
  if (my_watched_window) my_watched_window->removeEventFilter(this);
  if (const auto& global = QMSLogic::shared().qms_notification_center()) global->wl_remove_listener(listener);
  if (my_document_center) my_document_center->wl_remove_listener(listener);
}

std::shared_ptr<QMSPianoRollViewController> QMSNSPianoRollView::piano_roll_controller() const {
  // Null without a document controller, and also when its controller is of another type, so
  // callers check the result.
  auto documentController = qms_document_controller();
  if (!documentController) return nullptr;
  return std::dynamic_pointer_cast<QMSPianoRollViewController>(documentController->qms_piano_roll_view_controller());
}

// --- building ---

void QMSNSPianoRollView::wrl_prepare_view_internal() {
  const QRectF base = tl_base_frame();
  piano_layer_ = std::make_shared<TLNVGKeyboard>(base);
  piano_layer_->setTl_mouse_delegate(this);
  if (TLNVGView* host = tl_nvg_host()) host->root()->addChild(piano_layer_);

  std::vector<std::shared_ptr<QMSKeyInfo>> whites, blacks;
  if (auto controller = piano_roll_controller()) {
    controller->qms_setView(this);
    // The two kinds are split because each is placed by its index among its own kind; within a
    // list the controller's order is kept.
    for (const auto& key : controller->qms_piano_keys()) (key->qms_note_black() ? blacks : whites).push_back(key);
  }
  my_layers_.clear();
  my_info_layers_.clear();

  const double height = base.height();
  // With 54 white keys on a strip 1080 wide, each gets 20 units. Rounding up avoids a gap at the
  // right edge when the division is uneven, and an empty list gives 0 instead of a division by
  // zero.
  const double w = whites.empty() ? 0 : std::ceil(base.width() / static_cast<double>(whites.size()));
  auto add = [&](const std::shared_ptr<QMSKeyInfo>& model, bool black, double x, double width, double keyHeight) {
    auto key = std::make_shared<TLNVGKey>(model, black, QRectF(x, 14, width, keyHeight));
    piano_layer_->tl_addItem(key);
    key->qms_prepare_layer();
    my_layers_.push_back(key);
    auto letter = std::make_shared<TLNVGKeyInfo>(model, QRectF(x, 0, width, 15));
    piano_layer_->tl_addItem(letter);
    letter->qms_prepare_layer();
    my_info_layers_.push_back(letter);
    // The key keeps its letter, so qmi_commands_events can highlight the letter from the key it
    // found by note.
    key->setQms_info_layer(letter);
  };
  double x = 0;
  for (const auto& model : whites) {
    add(model, false, x, w, height + 2);
    x += w;
  }
  const float b = static_cast<float>(std::floor(w)) * 0.5f;
  const double offsets[] = {w, 2 * w, 4 * w, 5 * w, 6 * w};
  for (std::size_t j = 0; j < blacks.size(); ++j) {
    // Five black keys repeat over every seven white ones, which holds only if the list starts at a
    // C. With w = 20 and b = 10, j = 6 is the second black key of the second octave: 140 + 40 - 5
    // = 175. It spans 175 to 185, centred on the white keys' boundary at 180.
    const double bx = 7 * w * static_cast<double>(j / 5) + offsets[j % 5] - b / 2.0;
    add(blacks[j], true, bx, b, height * 0.5);
  }

  metronomo_layer_ = std::make_shared<TLNVGPulse>(QRectF(40, 0, kLightSize, kLightSize));
  piano_layer_->tl_addItem(metronomo_layer_);
  // Must follow the creation of metronomo_layer_, as qmi_setup_metronomo starts no timer without
  // it.
  qmi_setup_metronomo();
  midi_in_layer_ = std::make_shared<TLNVGPulse>(QRectF(55, 0, kLightSize, kLightSize));
  midi_in_layer_->tl_setColor_opacity_duration_ease(tlcolors::yellow(), 0, 0, 0);
  piano_layer_->tl_addItem(midi_in_layer_);
  midi_out_layer_ = std::make_shared<TLNVGPulse>(QRectF(70, 0, kLightSize, kLightSize));
  // Sets the colour this light keeps: qmi_flash changes only the opacity of the output light,
  // while the input light is recoloured at each flash.
  midi_out_layer_->tl_setColor_opacity_duration_ease(tlcolors::yellow(), 0, 0, 0);
  piano_layer_->tl_addItem(midi_out_layer_);

  qmi_listen();
  qmi_watch_window();
}

void QMSNSPianoRollView::qmi_listen() {
  std::weak_ptr<int> alive = my_listener;
  // Every listener does its work on the main queue, for a view still there.
  auto later = [this, alive](std::function<void(QMSNSPianoRollView&)> work) {
    // Captures the raw view next to the weak token. The pointer is used only after the token is
    // checked on the main queue, where the destructor also runs, so the view cannot go away
    // between check and use.
    return [this, alive, work = std::move(work)](const WRLEvent&) {
      base::MainQueue::shared().async([this, alive, work] {
        if (!alive.expired()) work(*this);
      });
    };
  };
  auto batchLater = [this, alive](void (QMSNSPianoRollView::*handler)(const QMSScheduleCommands&)) {
    return [this, alive, handler](const WRLEvent& event) {
      // The batch is taken out here, before the hop, because the event is only borrowed for this
      // call. Events that carry no batch are dropped.
      auto batch = batchOf(event);
      if (!batch) return;
      base::MainQueue::shared().async([this, alive, handler, batch = std::move(*batch)] {
        if (!alive.expired()) (this->*handler)(batch);
      });
    };
  };
  const std::shared_ptr<int>& me = my_listener;
  if (auto documentController = qms_document_controller()) {
    // The centre is held in a field so the destructor can still remove the listeners without going
    // through the document controller.
    my_document_center = documentController->qms_notification_center();
    my_document_center->wl_listen_event_key_block(me, p_midi_scheduled_input_command,
                                                  batchLater(&QMSNSPianoRollView::qmi_commands_events));
    my_document_center->wl_listen_event_key_block(me, p_midi_scheduled_output_command,
                                                  batchLater(&QMSNSPianoRollView::qmi_commands_output_events));
    my_document_center->wl_listen_event_key_block(me, p_doc_initialized, later([](QMSNSPianoRollView& view) {
                                                    view.qms_update_piano_roll_for_mode_scale();
                                                    view.qms_update_qwerty_letters();
                                                  }));
    my_document_center->wl_listen_event_key_block(
        me, p_changed_input_configuration, later([](QMSNSPianoRollView& view) { view.qms_update_qwerty_letters(); }));
    my_document_center->wl_listen_event_key_block(
        me, p_changed_tempo_bpm, later([](QMSNSPianoRollView& view) { view.qmi_setup_metronomo(); }));
  }
  if (const auto& global = QMSLogic::shared().qms_notification_center()) {
    global->wl_listen_event_key_block(
        me, p_midi_scheduled_all_note_off, later([](QMSNSPianoRollView& view) { view.qmi_all_off_commands_events(); }));
    global->wl_listen_event_key_block(
        me, p_changed_qwerty_octave, later([](QMSNSPianoRollView& view) { view.qms_update_qwerty_letters(); }));
  }
}

// --- lights, notes, letters and marks ---

void QMSNSPianoRollView::qmi_flash(const std::shared_ptr<TLNVGPulse>& light, bool orange) {
  if (!light) return;
  if (orange) {
    light->tl_setColor_opacity_duration_ease(tlcolors::orange(), 1, kFlash, 0);
  } else {
    light->tl_setOpacity_duration(1, kFlash);
  }
  std::weak_ptr<TLNVGPulse> weak = light;
  // Passing this as the timer's context cancels the fade when the view is destroyed; the weak
  // pointer covers a light that goes earlier.
  QTimer::singleShot(kFlashHoldMs, this, [weak, orange] {
    auto still = weak.lock();
    if (!still) return;
    if (orange) {
      still->tl_setColor_opacity_duration_ease(tlcolors::orange(), 0, kFlash, 0);
    } else {
      still->tl_setOpacity_duration(0, kFlash);
    }
  });
}

void QMSNSPianoRollView::qmi_commands_events(const QMSScheduleCommands& batch) {
  // Comes before the source check, so the input light also flashes for notes from the on-screen
  // keyboard.
  qmi_flash(midi_in_layer_, true);
  // The mouse lights the keys it plays itself.
  if (batch.qms_generic_device_type == QMS_SOURCE_ON_SCREEN_KEYBOARD) return;
  const bool letters = batch.qms_generic_device_type == QMS_SOURCE_COMPUTER_KEYBOARD;
  for (const auto& command : batch.commands) {
    if (!command) continue;
    // Stays empty for commands that are neither note on nor note off; those are skipped below
    // without touching a key.
    std::optional<bool> on;
    std::uint8_t note = 0;
    if (const auto* noteOn = command->as<MidiNoteOnCommand>()) {
      on = true;
      note = noteOn->note();
    } else if (const auto* noteOff = command->as<MidiNoteOffCommand>()) {
      on = false;
      note = noteOff->note();
    }
    if (!on) continue;
    auto key = find_key_layer_for_note(note);
    // Notes outside the keyboard's range have no key and are passed over.
    if (!key) continue;
    key->qms_selected(*on);
    if (letters)
      if (auto letter = key->qms_info_layer()) letter->qms_highlight(*on);
  }
}

void QMSNSPianoRollView::qmi_commands_output_events(const QMSScheduleCommands&) { qmi_flash(midi_out_layer_, false); }

void QMSNSPianoRollView::qmi_all_off_commands_events() {
  for (const auto& key : my_layers_) key->qms_selected(false);
  // Forgetting the last key lets a drag that goes on over the same key start it again.
  last_play_layer_info_ = {};
}

void QMSNSPianoRollView::qms_update_qwerty_letters() {
  auto documentController = qms_document_controller();
  const auto project = documentController ? documentController->qms_project_info_controller() : nullptr;
  // Without a document or project the letters are updated as not shown.
  const bool show = project && project->qms_can_play_qwerty();
  for (const auto& letter : my_info_layers_) letter->tl_update_letter(show);
}

void QMSNSPianoRollView::qms_update_piano_roll_for_mode_scale() {
  std::weak_ptr<int> alive = my_listener;
  // The token is checked when the block runs, not when it is queued, since the view may be gone by
  // then.
  KJ_MainThread([this, alive] {
    if (!alive.expired()) qms_update_piano_roll_for_mode_scale_internal();
  });
}

void QMSNSPianoRollView::qms_update_piano_roll_for_mode_scale_internal() {
  auto documentController = qms_document_controller();
  const auto project = documentController ? documentController->qms_project_info_controller() : nullptr;
  const auto scale = project ? project->qms_scale_model() : nullptr;
  auto marks = [&](const std::shared_ptr<QMSKeyInfo>& model) -> std::pair<bool, bool> {
    // No scale means both marks are false, so keys marked for an earlier scale are cleared as
    // well.
    if (!scale || !model) return {false, false};
    const std::int64_t p = model->qms_normalized_note();
    return {scale->qms_in_key(p), scale->qms_in_root(p)};
  };
  for (const auto& key : my_layers_) {
    const auto [inKey, inRoot] = marks(key->qms_key_info());
    key->qms_in_key_root(inKey, inRoot);
  }
  for (const auto& letter : my_info_layers_) {
    const auto [inKey, inRoot] = marks(letter->qms_key_info());
    letter->qms_info_in_key_root(inKey, inRoot);
  }
}

void QMSNSPianoRollView::qmi_setup_metronomo() {
  // The old timer goes first, before the early return: a tempo change never leaves two timers
  // running, and a missing project stops the blinking.
  kj_cancelTimer(my_metronomo_monitor_);
  auto documentController = qms_document_controller();
  const auto project = documentController ? documentController->qms_project_info_controller() : nullptr;
  const float bpm = project ? static_cast<float>(project->qms_tempo_bpm()) : 0.0f;
  // Written as a negated comparison so that a NaN tempo is refused along with zero and negative
  // ones, before the division below.
  if (!(bpm > 0) || !metronomo_layer_) return;
  // One beat in nanoseconds: at 120 bpm, 60 / 120 * 1e9 = 500,000,000.
  const auto interval = std::chrono::nanoseconds(static_cast<std::int64_t>(60.0f / bpm * 1e9));
  std::weak_ptr<TLNVGPulse> light = metronomo_layer_;
  // The phase lives in a shared bool because it must survive from one tick to the next. Each new
  // timer starts with a fresh one.
  auto on = std::make_shared<bool>(true);
  my_metronomo_monitor_ = kj_createDispatchTimer_leeway_queue_block(
      interval, std::chrono::seconds(1), base::MainQueue::shared(), [light, on] {
        auto pulse = light.lock();
        if (!pulse) return;
        // One tick sends the light to opacity 0, the next brings it back to 1, so a full blink
        // takes two beats: one second at 120 bpm.
        if (*on) {
          pulse->tl_setColor_opacity_duration_ease(tlcolors::magenta(), 0, 0.01, 2);
        } else {
          pulse->tl_setColor_opacity_duration_ease(tlcolors::magenta(), 1, 0.2, 1);
        }
        *on = !*on;
      });
}

// --- the mouse ---

TLNVGKeyboardHit QMSNSPianoRollView::find_key_layer_for_point(QPointF point) const {
  return piano_layer_ ? piano_layer_->tl_hitTest(point) : TLNVGKeyboardHit{};
}

std::shared_ptr<TLNVGKey> QMSNSPianoRollView::find_key_layer_for_note(std::uint64_t note) const {
  // A linear search; a key without a model is skipped, and no match gives null.
  for (const auto& key : my_layers_)
    if (auto model = key->qms_key_info(); model && model->qms_note() == note) return key;
  return nullptr;
}

void QMSNSPianoRollView::qmi_key_info_play_stop_play(const TLNVGKeyboardHit& item, bool play) {
  if (item.kind != TLNVGKeyboardHit::Kind::Key || !item.key) return;
  const auto& key = item.key;
  // Light and down mark change before the controller is looked up, so the key still follows the
  // mouse when there is nothing to play it.
  key->qms_selected(play);
  key->setQms_down(play);
  auto controller = piano_roll_controller();
  auto model = key->qms_key_info();
  if (!controller || !model) return;
  if (play) {
    controller->qms_play(*model);
  } else {
    controller->qms_stop(*model);
  }
}

void QMSNSPianoRollView::tl_keyboard_mouseDown_at(QMouseEvent*, QPointF point) {
  const TLNVGKeyboardHit item = find_key_layer_for_point(point);
  if (!item) return;
  qmi_key_info_play_stop_play(item, true);
  last_play_layer_info_ = item;
}

void QMSNSPianoRollView::tl_keyboard_mouseDragged_at(QMouseEvent*, QPointF point) {
  const TLNVGKeyboardHit item = find_key_layer_for_point(point);
  // Off the keys the last note sounds on, and movement within one key does not strike it again. On
  // a change the old key is stopped before the new one starts; a hit that is not a key only ends
  // the old note.
  if (!item || item == last_play_layer_info_) return;
  qmi_key_info_play_stop_play(last_play_layer_info_, false);
  qmi_key_info_play_stop_play(item, true);
  last_play_layer_info_ = item;
}

void QMSNSPianoRollView::tl_keyboard_mouseUp_at(QMouseEvent*, QPointF) { qmi_release_held_keys(); }

void QMSNSPianoRollView::qmi_release_held_keys() {
  // Goes by the down marks and not by last_play_layer_info_, which an all-notes-off may have
  // cleared. Stopping a key clears its mark, so a second call, as when Close follows Hide, sends
  // no further stops.
  for (const auto& key : my_layers_)
    if (key->qms_down()) qmi_key_info_play_stop_play(TLNVGKeyboardHit::keyOf(key), false);
  last_play_layer_info_ = {};
}

// A window hidden, closed or deactivated while the mouse holds a key never
// delivers the release: its notes end here instead of sounding on.
void QMSNSPianoRollView::qmi_watch_window() {
  TLNVGView* host = tl_nvg_host();
  QWidget* top = host ? host->window() : window();
  if (top == my_watched_window) return;
  // When the host was itself the top window, this takes the filter off the host too; the last line
  // of this method puts it back.
  if (my_watched_window) my_watched_window->removeEventFilter(this);
  my_watched_window = top;
  if (top) top->installEventFilter(this);
  // The host is watched as well as its window, because its own ParentChange tells that the window
  // to watch may be another one now.
  if (host && host != top) host->installEventFilter(this);
}

bool QMSNSPianoRollView::eventFilter(QObject* watched, QEvent* event) {
  switch (event->type()) {
    case QEvent::WindowDeactivate:
    case QEvent::Hide:
    case QEvent::Close:
      qmi_release_held_keys();
      break;
    case QEvent::ParentChange:
      if (watched == tl_nvg_host()) qmi_watch_window();
      break;
    default: break;
  }
  // The filter only observes: each event is passed on to the base class, including those that
  // released keys.
  return QMSNSView::eventFilter(watched, event);
}
