/*
 * Builds the top bar: scene widgets go under one background widget, while labels and the tempo
 * field are Qt widgets laid over the host. Small helpers make each button, pop-up and label, and
 * the tl_prepare methods place them section by section at fixed scene coordinates. User actions go
 * to this window's controller, which is looked up on use or held weakly, or to the metronome and
 * recordings window shared through QMSShellSeams. Changes come back as notifications delivered on
 * the main queue. Steps and taps of the tempo meet in tl_set_tempo, and the field is refreshed
 * from the controller's value after each change.
 */
#include "ui/QMSNSTopView.h"

#include <QFontDatabase>
#include <QMenu>
#include <cmath>
#include <filesystem>
#include <map>

#include "engine/core/QMSLogic.h"
#include "ui/documents/QMSDocumentController.h"
#include "ui/documents/QMSShellSeams.h"
#include "engine/TLMetronome.h"
#include "platform/base/MainQueue.h"
#include "platform/gfx/FontLibrary.h"
#include "ui/QMNSSlidingTextField.h"
#include "ui/QMSTopBarCoordinator.h"
#include "ui/QMSTopViewController.h"
#include "ui/TLRecordingsWindowController.h"
#include "ui/vector/TLNVGBeatLights.h"
#include "ui/vector/TLNVGMeter.h"
#include "ui/vector/TLNVGOverlayLabel.h"
#include "ui/vector/TLNVGPopupButton.h"
#include "ui/vector/TLNVGSimpleButton.h"
#include "ui/vector/TLNVGSlider.h"
#include "ui/vector/TLNVGTimeline.h"
#include "ui/vector/TLNVGTopBackground.h"
#include "ui/vector/TLNVGView.h"
#include "wrenlow/ui/WRLMenuItem.h"

namespace {

constexpr const char* kFace = "avenir next medium";
constexpr char kMetronomeDidChange[] = "TLMetronomeDidChange";
// The design face's sizes: the name, the section titles, labels and controls.
constexpr double kTitlePoints = 35, kSectionPoints = 28, kLabelPoints = 15;

// A missing design face gives the system font at the same size, so the layout's point sizes hold
// either way.
gfx::Font designFont(double points) { return gfx::Font::named(kFace, points).value_or(gfx::Font::systemFont(points)); }

}  // namespace

QMSNSTopView::QMSNSTopView(QWidget* parent) : QMSNSView(parent) {}

QMSNSTopView::~QMSNSTopView() {
  // Two kinds of registration end here: notification observers by the tokens kept at registration,
  // and event-centre listeners by the address of my_alive.
  for (auto token : my_observers) base::NotificationCenter::defaultCenter().removeObserver(token);
  if (my_document_center) my_document_center->wl_remove_listener(my_alive.get());
  if (const auto& global = QMSLogic::shared().qms_notification_center()) global->wl_remove_listener(my_alive.get());
}

QFont QMSNSTopView::tl_native_font(const gfx::Font& font) {
  // The family Qt knows the design face's installed stand-in by, found once per face.
  static std::map<std::string, QString> families;
  // Looked up by face name alone, since size and weight are applied afterwards; thus each font
  // file is registered with Qt once. The static map has no lock, so calls belong on the main
  // thread.
  auto found = families.find(font.postScriptName);
  if (found == families.end()) {
    // The system face is the starting value and stays when there is no file, when Qt refuses it
    // with id -1, or when it lists no family. That fallback is cached too.
    QString family = QString::fromStdString(gfx::FontLibrary::kSystemFace);
    if (const auto file = gfx::FontLibrary::shared().fileFor(font.postScriptName)) {
      const int id = QFontDatabase::addApplicationFont(QString::fromStdString(file->path));
      const QStringList names = id >= 0 ? QFontDatabase::applicationFontFamilies(id) : QStringList();
      if (!names.isEmpty()) family = names.front();
    }
    found = families.emplace(font.postScriptName, family).first;
  }
  QFont native(found->second);
  if (QString::fromStdString(gfx::FontLibrary::standIn(font.postScriptName)).contains("Medium")) native.setWeight(QFont::Medium);
  // Points are taken as pixels, one to one, so 35 points become 35 pixels. The lower bound of 1 is
  // there because QFont does not accept a pixel size of 0, which 0.4 would round to.
  native.setPixelSize(std::max(1, static_cast<int>(std::lround(font.pointSize))));
  return native;
}

std::shared_ptr<QMSTopViewController> QMSNSTopView::qms_top_view_controller() const {
  // Null when the view has no document controller or its top controller is of another type; each
  // action checks for this.
  const auto documentController = qms_document_controller();
  return documentController ? std::dynamic_pointer_cast<QMSTopViewController>(documentController->qms_top_view_controller())
                            : nullptr;
}

// --- building ---

void QMSNSTopView::tl_add(const std::shared_ptr<TLNVGWidget>& widget) {
  if (widget && tl_top_widget) tl_top_widget->addChild(widget);
}

void QMSNSTopView::tl_add(QWidget* view, QRectF frame) {
  // Overlays need the host, which places them by their frame in scene units.
  if (TLNVGView* host = tl_nvg_host()) host->tl_addOverlay_baseFrame(view, frame);
}

TLNVGOverlayLabel* QMSNSTopView::tl_label(QRectF frame, const std::string& text, const gfx::Font& font, QColor color) {
  auto* label = new TLNVGOverlayLabel(QString::fromStdString(text));
  label->setFont(tl_native_font(font));
  // A widget's palette is read-only in place, so a copy is changed and set back.
  QPalette palette = label->palette();
  palette.setColor(QPalette::WindowText, color);
  label->setPalette(palette);
  tl_add(label, frame);
  return label;
}

std::shared_ptr<TLNVGSimpleButton> QMSNSTopView::tl_push(QRectF frame, const std::string& title, bool onOff,
                                                         std::function<void(QMSNSTopView&)> action) {
  auto button = std::make_shared<TLNVGSimpleButton>(frame);
  button->setTitle(title);
  button->setFont(my_control_font);
  // The click holds the view through a QPointer, which turns null when the view is destroyed. The
  // action gets the view as its argument, so callers need not capture it themselves.
  QPointer<QMSNSTopView> self(this);
  auto click = [self, action = std::move(action)](TLNVGSimpleButton*) {
    if (self && action) action(*self);
  };
  if (onOff)
    button->wrl_prepare_onoff_button(std::move(click));
  else
    button->wrl_prepare_base_button(std::move(click));
  tl_add(button);
  return button;
}

std::shared_ptr<TLNVGPopupButton> QMSNSTopView::tl_popup(QRectF frame,
                                                         std::function<void(QMSTopViewController&, QMenu&)> items) {
  auto popup = std::make_shared<TLNVGPopupButton>(frame);
  popup->setFont(my_control_font);
  // Taken once, while the pop-up is built, and weakly, so the menu does not keep the controller
  // alive. If the controller is absent or gone, the menu is left without items.
  std::weak_ptr<QMSTopViewController> controller = qms_top_view_controller();
  popup->wrl_prepare_popup_dynamic_button([controller, items = std::move(items)](QMenu& menu) {
    if (auto c = controller.lock()) items(*c, menu);
  });
  tl_add(popup);
  return popup;
}

void QMSNSTopView::wrl_prepare_view_internal() {
  TLNVGView* host = tl_nvg_host();
  // Must exist before the sections are built: tl_add drops a scene widget without notice while
  // tl_top_widget is null. In the same way my_control_font has to be set first, as buttons and
  // pop-ups read it when they are made.
  tl_top_widget = std::make_shared<TLNVGTopBackground>(QRectF(0, 0, 1080, 500));
  if (host) host->root()->addChild(tl_top_widget);
  if (auto controller = qms_top_view_controller()) controller->qms_setView(this);
  my_control_font = designFont(kLabelPoints);

  // Row by row; the widgets are added in drawing order.
  tl_prepare_title();
  tl_prepare_midi_input();
  tl_prepare_metronome();
  tl_prepare_instrument();
  tl_prepare_audio_out();
  tl_prepare_recordings();
  tl_prepare_inserts();
  qmi_add_listeners();
}

void QMSNSTopView::tl_prepare_title() {
  tl_label({760, 10, 300, 60}, "Tolvane", designFont(kTitlePoints), Qt::white);
  logLabel = tl_label({760, 62, 200, 30}, "", my_control_font, Qt::black);
  ChordLabel = tl_label({760, 82, 200, 30}, "", my_control_font, Qt::black);
  assign_chord_label("Chord Detection");
  // Panic goes to the shared coordinator and not to this window's controller, so it works without
  // a document.
  tl_push({960, 82, 80, 30}, "Panic", false, [](QMSNSTopView&) { QMSTopBarCoordinator::shared().qms_manager_panic(); });
}

void QMSNSTopView::tl_prepare_midi_input() {
  const gfx::Font label = designFont(kLabelPoints);
  tl_label({40, 23, 400, 40}, "Midi Input", designFont(kSectionPoints), Qt::white);
  tl_label({40, 60, 100, 30}, "Device", label, Qt::black);
  pop_device_btn = tl_popup({33, 84, 180, 30}, [](QMSTopViewController& c, QMenu& m) { c.qms_generic_interface_devices(m); });
  tl_label({240, 60, 100, 30}, "Midi", label, Qt::black);
  pop_midi_btn = tl_popup({233, 84, 80, 30}, [](QMSTopViewController& c, QMenu& m) { c.qms_midi_devices(m); });
  tl_label({340, 60, 120, 30}, "Channel", label, Qt::black);
  // The flag true asks for the input side; the instrument section passes false to the same method
  // for the output channel.
  pop_channel_input_btn =
      tl_popup({333, 84, 70, 30}, [](QMSTopViewController& c, QMenu& m) { c.qms_midi_channels(m, true); });
  tl_label({460, 60, 60, 30}, "Tempo", label, Qt::black);
  tl_prepare_tempo_field();
  tl_label({540, 60, 50, 30}, "Key", label, Qt::black);
  pop_key_btn = tl_popup({533, 84, 70, 30}, [](QMSTopViewController& c, QMenu& m) { c.qms_mode_scale_note(m); });
  tl_label({610, 60, 100, 30}, "Mode", label, Qt::black);
  pop_mode_btn = tl_popup({603, 84, 70, 30}, [](QMSTopViewController& c, QMenu& m) { c.qms_mode_scale(m); });
}

void QMSNSTopView::tl_prepare_tempo_field() {
  QPointer<QMSNSTopView> self(this);
  pop_tempo_btn = new QMNSSlidingTextField;
  pop_tempo_btn->setFont(tl_native_font(my_control_font));
  QPalette palette = pop_tempo_btn->palette();
  palette.setColor(QPalette::Text, Qt::white);
  pop_tempo_btn->setPalette(palette);
  // Dragging and typing are separate ways in: a drag reports a distance and a phase, while the
  // action below runs when editing ends.
  pop_tempo_btn->setDraggedValueBlock([self](QMNSSlidingTextField*, double distance, int phase) {
    if (self) self->tl_tempo_dragged(distance, phase);
  });
  pop_tempo_btn->setAction_block([self](WRLNSTextField*) {
    if (self) self->tl_tempo_end_editing();
  });
  tl_add(pop_tempo_btn, {460, 85, 60, 30});
}

void QMSNSTopView::tl_prepare_metronome() {
  QPointer<QMSNSTopView> self(this);
  tl_metronome_btn = tl_push({214, 28, 100, 28}, "Metronome", true, [](QMSNSTopView& v) {
    // Reads the button through its field, which is set by the time a click can come, and treats
    // any state but 0 as on.
    QMSShellSeams::shared().metronome->setOn(v.tl_metronome_btn->state() != 0);
  });
  tl_beat_lights = std::make_shared<TLNVGBeatLights>(QRectF(320, 28, 72, 28));
  tl_add(tl_beat_lights);
  tl_signature_btn = std::make_shared<TLNVGPopupButton>(QRectF(396, 28, 58, 28));
  tl_signature_btn->setFont(my_control_font);
  // Prepared directly instead of through tl_popup, because the signature belongs to the shared
  // metronome and its menu must fill even without a controller.
  tl_signature_btn->wrl_prepare_popup_dynamic_button([self](QMenu& menu) {
    if (self) self->tl_signature_items(menu);
  });
  tl_add(tl_signature_btn);
  // The step buttons from their table, then "Tap" after the last of them.
  double x = 460;
  // Each step button is 28 wide with a gap of 4: minus sits at 460, plus at 492, and x ends at 524
  // for Tap.
  for (const auto& [stepTitle, step] : {std::pair{"\u2212", -1}, std::pair{"+", 1}}) {
    // The init capture copies the value, since C++17 does not let a lambda capture a structured
    // binding by name.
    tl_push({x, 28, 28, 28}, stepTitle, false, [step = step](QMSNSTopView& v) { v.tl_tempo_step(step); });
    x += 32;
  }
  tl_push({x, 28, 46, 28}, "Tap", false, [](QMSNSTopView& v) { v.tl_tap_tempo(); });
  tl_label({586, 27, 44, 28}, "Click", designFont(kLabelPoints), Qt::black);
  tl_click_volume = std::make_shared<TLNVGSlider>(QRectF(628, 28, 84, 28));
  tl_click_volume->wrl_setSliderBlock([](TLNVGSlider*, double value) {
    QMSShellSeams::shared().metronome->setVolume(static_cast<float>(value));
  });
  // Passes false for raise_event: the slider takes over the metronome's present volume here and
  // has nothing to report back.
  tl_click_volume->wrl_setSliderValue_raise_event(QMSShellSeams::shared().metronome->volume(), false);
  tl_add(tl_click_volume);
  my_observers.push_back(base::NotificationCenter::defaultCenter().addObserver(
      kMetronomeDidChange, &base::MainQueue::shared(), [self](const base::Notification&) {
        if (self) self->tl_metronome_changed();
      }));
  // The observer runs only on a change, so the first state is shown by this direct call, after the
  // widgets above exist.
  tl_metronome_changed();
}

void QMSNSTopView::tl_prepare_instrument() {
  const gfx::Font label = designFont(kLabelPoints);
  tl_label({40, 133, 400, 60}, "Instrument", designFont(kSectionPoints), Qt::white);
  auInstrument = tl_label({40, 180, 220, 30}, "Midi Out or Instrument", label, Qt::black);
  pop_Instrument_btn = tl_popup({33, 205, 180, 30}, [](QMSTopViewController& c, QMenu& m) { c.qms_instrument_array(m); });
  view_Instrument_btn = tl_push({220, 205, 80, 30}, "View", false, [](QMSNSTopView& v) {
    if (auto c = v.qms_top_view_controller()) c->qms_show_current_instrument();
  });
  midiInstrument_channel_output = tl_label({339, 180, 120, 30}, "Channel", label, Qt::black);
  // The output channel's label and pop-up both start hidden. They are hidden one by one, as the
  // label is a Qt overlay and the pop-up a scene widget.
  midiInstrument_channel_output->hide();
  pop_channel_output_btn =
      tl_popup({332, 205, 70, 30}, [](QMSTopViewController& c, QMenu& m) { c.qms_midi_channels(m, false); });
  pop_channel_output_btn->setHidden(true);
}

void QMSNSTopView::tl_prepare_audio_out() {
  tl_label({760, 133, 400, 60}, "Audio Out", designFont(kSectionPoints), Qt::white);
  pop_out_btn = tl_popup({753, 185, 190, 30}, [](QMSTopViewController& c, QMenu& m) { c.qms_audio_hal_output_devices(m); });
  // The meter lies inside the slider's frame: it covers y 228 to 232, around the slider's middle
  // at 215 + 15 = 230. It is added first so that the slider is drawn over it.
  meter_view_output = std::make_shared<TLNVGMeter>(QRectF(763, 228, 174, 4));
  tl_add(meter_view_output);
  view_Mute_output_btn = tl_push({960, 215, 80, 30}, "Mute", true, [](QMSNSTopView& v) {
    if (auto c = v.qms_top_view_controller()) c->qms_volume_mute_output_toggle();
  });
  slider_volume_out = std::make_shared<TLNVGSlider>(QRectF(760, 215, 180, 30));
  std::weak_ptr<QMSTopViewController> controller = qms_top_view_controller();
  slider_volume_out->wrl_setSliderBlock([controller](TLNVGSlider*, double value) {
    if (auto c = controller.lock()) c->qms_change_volume_output(value);
  });
  tl_add(slider_volume_out);
}

void QMSNSTopView::tl_prepare_recordings() {
  QPointer<QMSNSTopView> self(this);
  tl_push({760, 252, 170, 30}, "Recorded MIDI Files ..", false, [](QMSNSTopView& v) { v.qmi_midi_record(); });
  tl_push({936, 252, 104, 30}, "Recordings ..", false, [](QMSNSTopView& v) { v.qmi_show_recordings(); });
  tl_session_timeline = std::make_shared<TLNVGTimeline>(QRectF(760, 290, 280, 62));
  tl_session_timeline->setAction([self](TLNVGTimeline*) {
    if (self) self->qmi_show_session_recording();
  });
  tl_add(tl_session_timeline);
  // Fills the timeline once with the present notes; the observer below reports only later changes.
  tl_session_notes_changed();
  my_observers.push_back(base::NotificationCenter::defaultCenter().addObserver(
      "TLMIDIRecorderNotesDidChange", &base::MainQueue::shared(), [self](const base::Notification&) {
        if (self) self->tl_session_notes_changed();
      }));
}

void QMSNSTopView::tl_prepare_inserts() {
  tl_label({40, 253, 400, 60}, "Inserts", designFont(kSectionPoints), Qt::white);
  for (std::size_t slot = 0; slot < 4; ++slot) {
    // Rows are 32 apart, so the four slots start at 325, 357, 389 and 421, and the last ends at
    // 451, inside the bar's 500.
    const double y = 325 + 32.0 * static_cast<double>(slot);
    pop_fx_btn[slot] =
        tl_popup({33, y, 180, 30}, [slot](QMSTopViewController& c, QMenu& m) { c.qms_effects_menu_array(m, slot); });
    // The slot is captured by value, because the loop variable is gone when a click comes.
    view_FX_btn[slot] = tl_push({220, y, 80, 30}, "View", false, [slot](QMSNSTopView& v) {
      if (auto c = v.qms_top_view_controller()) c->qms_show_current_effect(slot);
    });
    // The view and bypass buttons start hidden in each slot, while the effect pop-up beside them
    // stays visible.
    view_FX_btn[slot]->setHidden(true);
    view_FX_Byapass_btn[slot] = tl_push({310, y, 30, 30}, "B", true, [slot](QMSNSTopView& v) {
      if (auto c = v.qms_top_view_controller()) c->qms_bypass_effect(slot);
    });
    view_FX_Byapass_btn[slot]->setHidden(true);
  }
}

// --- tempo ---

void QMSNSTopView::tl_show_tempo() {
  const auto controller = qms_top_view_controller();
  if (pop_tempo_btn && controller)
    pop_tempo_btn->setStringValue(QString::number(controller->qms_tempo_bpm(), 'g', 12).toStdString());
}

void QMSNSTopView::tl_set_tempo(double tempo) {
  const auto controller = qms_top_view_controller();
  if (!controller) return;
  // Rounded first, then held between 20 and 300: 120.5 becomes 121, 12 becomes 20 and 320 becomes
  // 300.
  controller->qms_set_tempo_bpm(std::max(std::min(std::round(tempo), 300.0), 20.0));
  // Shows the tempo read back from the controller rather than the number passed in.
  tl_show_tempo();
}

void QMSNSTopView::tl_tempo_step(int step) {
  // The step starts from this window's own project: the metronome follows the
  // bound document, which may not be this one yet.
  const auto controller = qms_top_view_controller();
  // Rounding before the step makes it land on the neighbouring whole number: from 120.4, plus
  // gives 121 and minus gives 119.
  if (controller) tl_set_tempo(std::round(controller->qms_tempo_bpm()) + step);
}

void QMSNSTopView::tl_tap_tempo() {
  const double tapped = QMSShellSeams::shared().metronome->tl_tap();
  // A result of 0 or less is not a tempo, so the tap changes nothing yet.
  if (tapped > 0) tl_set_tempo(tapped);
}

void QMSNSTopView::tl_tempo_dragged(double distance, int phase) {
  constexpr double kUnitsPerStep = 5;
  if (phase == 0) return;
  // The end of a drag clears the step count and the used distance, so the next drag starts
  // counting from zero.
  if (phase == 2) {
    my_drag_steps = 0;
    my_drag_used.reset();
    return;
  }
  // The distance is measured from the start of the drag, so what earlier calls used up is
  // subtracted. At 12 units two steps are taken and 10 units used; at 17 the remaining 7 give one
  // more step; back at 9 the remaining -6 take one away.
  const double remaining = distance - my_drag_used.value_or(0);
  // Truncation goes toward zero, so less than 5 units in either direction changes nothing and is
  // kept for the next call.
  const long steps = static_cast<long>(std::trunc(remaining / kUnitsPerStep));
  if (steps == 0) return;
  my_drag_steps += steps;
  my_drag_used = kUnitsPerStep * static_cast<double>(my_drag_steps);
  const auto controller = qms_top_view_controller();
  if (!controller) return;
  // Steps are added to the current tempo without rounding, so a fraction survives: 120.5 and two
  // steps give 122.5.
  controller->qms_set_tempo_bpm(static_cast<float>(steps) + static_cast<float>(controller->qms_tempo_bpm()));
  tl_show_tempo();
}

void QMSNSTopView::tl_tempo_end_editing() {
  const auto controller = qms_top_view_controller();
  if (!controller || !pop_tempo_btn) return;
  // Text that is not a number leaves the tempo alone, and the refresh below puts the current value
  // back into the field.
  if (const auto typed = pop_tempo_btn->numberValue()) controller->qms_set_tempo_bpm(*typed);
  tl_show_tempo();
}

void QMSNSTopView::tl_signature_items(QMenu& menu) {
  auto& metronome = *QMSShellSeams::shared().metronome;
  QFont font(QString::fromStdString(gfx::FontLibrary::kSystemFace));
  font.setPixelSize(12);
  for (std::int64_t beats : TLMetronome::tl_signatures()) {
    // The menu is the parent, so the items go when it does; QMSNSButton's clear also deletes only
    // actions that have the menu as parent.
    auto* item = new WRLMenuItem(QString::fromStdString(TLMetronome::tl_signatureName(beats)), &menu);
    item->setFont(font);
    item->setRepresentedObject(beats);
    item->setCheckable(true);
    // The tick is decided while the menu is filled, by comparing with the metronome's current
    // beats.
    item->setChecked(beats == metronome.beatsPerBar());
    // Captures the beats by value and looks the metronome up when the item is chosen, so the item
    // holds no reference to it.
    item->setAction_block([beats](WRLMenuItem*) { QMSShellSeams::shared().metronome->setBeatsPerBar(beats); });
    menu.addAction(item);
  }
}

// --- recordings ---

void QMSNSTopView::qmi_midi_record() {
  TLRecordingsWindowController::tl_reveal_first_entry_of(QMSLogic::shared().midi_path());
}

void QMSNSTopView::qmi_show_recordings() { QMSShellSeams::shared().recordings->tl_show(); }

void QMSNSTopView::qmi_show_session_recording() {
  const std::string url = QMSTopBarCoordinator::shared().qms_recording_url();
  // The recordings window selects by file name, so the folders are cut off: a path ending in
  // takes/one.mid is passed as one.mid.
  QMSShellSeams::shared().recordings->tl_show_selecting(std::filesystem::path(url).filename().string());
}
