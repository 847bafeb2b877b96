/*
 * Builds the Audio and Midi preference panes and keeps the Audio pane in step with what the output
 * reports. Choices in the pop-ups go to the preference store; latencies, under-runs and the
 * device's format come back through the latency source. A one-second timer and the audio engine's
 * initialized event both lead to qmi_fill_latency_labels, which also refills the pop-ups when the
 * device starts or stops dictating its format. Callbacks that may outlive this object hold a weak
 * pointer to listener_ and do nothing once it has expired.
 */
#include "app/QMSPreferencePanes.h"

#include <QApplication>
#include <QFont>
#include <QGroupBox>
#include <QMainWindow>
#include <QStyle>
#include <QTimer>
#include <cstdio>

#include "engine/core/QMSConst.h"
#include "engine/core/QMSLocalization.h"
#include "engine/core/QMSPreference.h"
#include "app/QMSMidiPreferenceView.h"
#include "platform/base/MainQueue.h"
#include "wrenlow/WRLEventCenter.h"
#include "wrenlow/ui/WRLMenuItem.h"
#include "wrenlow/ui/WRLNSLabelField.h"
#include "wrenlow/ui/WRLNSPopUpBtn.h"
#include "wrenlow/ui/WRLPreferenceSingleView.h"
#include "wrenlow/ui/WRLPreferenceToolBar.h"
#include "wrenlow/ui/WRLPreferenceWindowController.h"

namespace {
constexpr int kPaneWidth = 500, kPaneHeight = 300;
constexpr int kRefreshMilliseconds = 1000;
const std::vector<int> kSampleRates{44100, 48000, 88200, 96000};
const std::vector<int> kBufferSizes{32, 64, 128, 256, 512, 1024, 2048, 4096};

// The desktop theme's icon is used where it exists, otherwise the standard icon of the application
// style.
QIcon stockIcon(const char* themeName, QStyle::StandardPixmap fallback) {
  return QIcon::fromTheme(themeName, QApplication::style()->standardIcon(fallback));
}
}  // namespace

QMSPreferencePanes::QMSPreferencePanes(QMSPreference& store, std::shared_ptr<WRLEventCenter> global,
                                       const QMSLocalization* localization)
    : WRLPreferenceUI(store), global_(std::move(global)), localization_(localization) {}

QMSPreferencePanes::~QMSPreferencePanes() {
  if (global_) global_->wl_remove_listener(listener_.get());
}

// The constructor accepts only a QMSPreference as the store, so the unchecked cast down is valid.
QMSPreference& QMSPreferencePanes::preference() { return static_cast<QMSPreference&>(store()); }

std::string QMSPreferencePanes::text(const std::string& english) const {
  return localization_ ? localization_->text(english) : english;
}

WRLPreferenceToolBar* QMSPreferencePanes::wrl_toolbar() {
  // Needs the preference controller to be set already, since it is dereferenced here. The window
  // is null if it is not a QMainWindow.
  auto* window = qobject_cast<QMainWindow*>(wrl_preference_controller()->window());
  return new WRLPreferenceToolBar("preference", qms_create_views(), window);
}

std::vector<WRLPreferenceSingleView*> QMSPreferencePanes::qms_create_views() {
  std::vector<WRLPreferenceSingleView*> views{qmi_audio_pane(), qmi_midi_pane()};
  if (global_) {
    // The callback holds the token weakly: a shared copy would keep it alive and the expiry test
    // would never tell that the panes are gone.
    std::weak_ptr<int> alive = listener_;
    global_->wl_listen_event_key_block(listener_, p_audio_engine_initialized, [this, alive](const WRLEvent&) {
      if (!alive.expired()) qmi_update_latency_labels();
    });
  }
  return views;
}

WRLNSPopUpBtn* QMSPreferencePanes::qmi_popup(QWidget* box, int y, const std::vector<int>& values, double current,
                                             void (QMSPreferencePanes::*changed)(WRLMenuItem*)) {
  auto* popup = new WRLNSPopUpBtn(box);
  popup->setGeometry(170, y, 90, 30);
  qmi_fill_popup(popup, values, current, changed);
  return popup;
}

void QMSPreferencePanes::qmi_fill_popup(WRLNSPopUpBtn* popup, const std::vector<int>& values, double current,
                                        void (QMSPreferencePanes::*changed)(WRLMenuItem*)) {
  std::vector<WRLMenuItem*> items;
  std::weak_ptr<int> alive = listener_;
  for (int value : values) {
    auto* item = new WRLMenuItem(QString::number(value));
    // The menu reads in the pane's own face and size, like the button's title.
    item->setFont(popup->font());
    item->setRepresentedObject(base::Value(value));
    // Each item calls the same member function and hands it the chosen item, whose represented
    // object carries the number to store.
    item->setAction_block([this, alive, changed](WRLMenuItem* chosen) {
      if (!alive.expired()) (this->*changed)(chosen);
    });
    items.push_back(item);
  }
  popup->setMenuItems(items);
  // The rate or size arrives as a double and is cut to a whole number to match the integers the
  // items carry: 44100.0 looks for 44100.
  popup->wrl_select_item_with_represented_object(base::Value(static_cast<long long>(current)));
}

void QMSPreferencePanes::qmi_fill_format_popups(double deviceRate, std::uint32_t devicePeriod) {
  // The device's format counts only when both numbers are set. A period of 512 with a rate of 0
  // becomes {0, 0}, which means that every choice is offered.
  const std::pair<double, std::uint32_t> offered =
      devicePeriod > 0 && deviceRate > 0 ? std::pair{deviceRate, devicePeriod} : std::pair{0.0, 0u};
  // This runs at each refresh, so an unchanged format must leave the pop-ups alone; otherwise
  // their items would be replaced every second. The format is not recorded while the pop-ups are
  // missing, so they are still filled later.
  if (offered == offered_format_ || !sample_rate_popup || !buffer_size_popup) return;
  offered_format_ = offered;
  if (offered.second > 0) {
    // A device at 48000 with a period of 480 gets one item in each pop-up, even though 480 is not
    // among kBufferSizes. The stored preferences are not touched by this.
    const int rate = static_cast<int>(offered.first), period = static_cast<int>(offered.second);
    qmi_fill_popup(sample_rate_popup, {rate}, rate, &QMSPreferencePanes::qmi_changed_sample_rate);
    qmi_fill_popup(buffer_size_popup, {period}, period, &QMSPreferencePanes::qmi_changed_buffer_size);
    return;
  }
  // Once the device no longer sets its format, the full lists return with the stored choices
  // selected.
  qmi_fill_popup(sample_rate_popup, kSampleRates, preference().qms_sample_rate(),
                 &QMSPreferencePanes::qmi_changed_sample_rate);
  qmi_fill_popup(buffer_size_popup, kBufferSizes, preference().qms_buffer_size(),
                 &QMSPreferencePanes::qmi_changed_buffer_size);
}

WRLPreferenceSingleView* QMSPreferencePanes::qmi_audio_pane() {
  auto* pane = new WRLPreferenceSingleView("Audio", stockIcon("preferences-system", QStyle::SP_ComputerIcon),
                                           QSize(kPaneWidth, kPaneHeight));
  auto* box = new QGroupBox(QString(), pane);
  box->setGeometry(20, 10, kPaneWidth - 40, kPaneHeight - 30);

  auto label = [&](const std::string& english, int x, int y, int width, Qt::Alignment align) {
    auto* field = new WRLNSLabelField(QString::fromStdString(text(english)), box);
    field->setAlignmentHorizontal(align);
    field->setGeometry(x, y, width, 30);
    return field;
  };
  label("Sample Rate:", -30, 40, 180, Qt::AlignRight);
  label("Buffer Size:", -30, 70, 180, Qt::AlignRight);
  label("Latency:", -30, 100, 180, Qt::AlignRight);
  label("Input Latency:", -30, 130, 180, Qt::AlignRight);
  label("Output Latency:", -30, 160, 180, Qt::AlignRight);
  label("Under-runs:", -30, 190, 180, Qt::AlignRight);
  label("Samples Not Finite:", -30, 215, 180, Qt::AlignRight);
  label("Hz", 265, 40, 180, Qt::AlignLeft);
  label("Samples", 265, 70, 180, Qt::AlignLeft);

  sample_rate_popup = qmi_popup(box, 40, kSampleRates, preference().qms_sample_rate(),
                                &QMSPreferencePanes::qmi_changed_sample_rate);
  buffer_size_popup = qmi_popup(box, 70, kBufferSizes, preference().qms_buffer_size(),
                                &QMSPreferencePanes::qmi_changed_buffer_size);
  // The new pop-ups were just filled with every choice, so the remembered format must say so. An
  // older value equal to the device's present format would make qmi_fill_format_popups skip them.
  offered_format_ = {0, 0};

  latency_label_total = label("", 170, 100, 220, Qt::AlignLeft);
  latency_label_input = label("", 170, 130, 220, Qt::AlignLeft);
  latency_label_output = label("", 170, 160, 220, Qt::AlignLeft);
  output_health_label = label("", 170, 190, 220, Qt::AlignLeft);
  output_faults_label = label("", 170, 215, 220, Qt::AlignLeft);
  rate_note_label = label("", 20, 240, kPaneWidth - 80, Qt::AlignLeft);
  // Comes after every label and both pop-ups exist, because the fill tests only the total label
  // before it writes to all of them.
  qmi_fill_latency_labels();
  // What the output reports changes while it plays (its latency settles,
  // under-runs add up): the open pane follows it.
  auto* refresh = new QTimer(pane);
  std::weak_ptr<int> alive = listener_;
  QObject::connect(refresh, &QTimer::timeout, pane, [this, alive, pane] {
    if (!alive.expired() && pane->isVisible()) qmi_fill_latency_labels();
  });
  refresh->start(kRefreshMilliseconds);
  return pane;
}

WRLPreferenceSingleView* QMSPreferencePanes::qmi_midi_pane() {
  auto* pane = new WRLPreferenceSingleView("Midi", stockIcon("preferences-other", QStyle::SP_DriveNetIcon),
                                           QSize(kPaneWidth, kPaneHeight));
  auto* box = new QGroupBox(QString(), pane);
  box->setGeometry(20, 10, kPaneWidth - 40, kPaneHeight - 30);
  // The context takes a copy of the clock destinations, which is why they have to be set before
  // the panes are built.
  midi_view = new QMSMidiPreferenceView({&preference(), global_, clock_destinations_},
                                        [this](const std::string& english) { return text(english); }, pane);
  // The view is a sibling of the box, not its child, so the box's geometry, given in the pane's
  // coordinates, places it exactly over the box.
  midi_view->setGeometry(box->geometry());
  midi_view->wrl_prepare_view();
  return pane;
}

void QMSPreferencePanes::qmi_changed_sample_rate(WRLMenuItem* item) {
  // The represented object is the integer put there by qmi_fill_popup and is stored as it is; a
  // null item changes nothing.
  if (item) preference().wrl_set_key_obj(PREF_SAMPLE_RATE, item->representedObject());
}

void QMSPreferencePanes::qmi_changed_buffer_size(WRLMenuItem* item) {
  if (item) preference().wrl_set_key_obj(PREF_BUFFER_SIZE, item->representedObject());
}

std::string QMSPreferencePanes::qmi_latency_text(std::uint32_t samples, double rate) const {
  // The rate comes sanitised from the store; guard anyway, a label must never
  // show a division by zero.
  const float hertz = rate > 0 ? static_cast<float>(rate) : 44100.0f;
  // Samples divided by the rate give seconds, times 1000 milliseconds: 512 samples at 48000 Hz
  // read "10.67 ms - 512 Samples".
  const float ms = static_cast<float>(samples) / hertz * 1000.0f;
  char buffer[96];
  // snprintf cuts the text to the buffer, so a long translation of the unit is shortened and
  // cannot overrun it.
  std::snprintf(buffer, sizeof buffer, "%.2f ms - %u %s", static_cast<double>(ms), samples, text("Samples").c_str());
  return buffer;
}

void QMSPreferencePanes::qmi_fill_latency_labels() {
  // Returns early until the Audio pane has been built.
  if (!latency_label_total) return;
  // Without a source all values are 0: the latencies read 0, no note appears and the pop-ups offer
  // every choice.
  const Latency latency = latency_ ? latency_() : Latency{};
  // Cut to whole hertz, the form in which the pop-up offers rates and the note prints them.
  const double chosen = static_cast<double>(static_cast<long long>(preference().qms_sample_rate()));
  // Frames become milliseconds at the rate the device plays.
  const double rate = latency.sampleRate > 0 ? latency.sampleRate : chosen;
  latency_label_input->setText(QString::fromStdString(qmi_latency_text(latency.input, rate)));
  latency_label_output->setText(QString::fromStdString(qmi_latency_text(latency.output, rate)));
  // The frames are added before the conversion, so rounding happens once: 128 and 256 at 48000 Hz
  // give 384 frames, 8.00 ms.
  latency_label_total->setText(QString::fromStdString(qmi_latency_text(latency.input + latency.output, rate)));
  output_health_label->setText(QString::number(static_cast<qulonglong>(latency.underruns)));
  output_faults_label->setText(QString::number(static_cast<qulonglong>(latency.nonFinite)));
  qmi_fill_format_popups(latency.sampleRate, latency.periodSetByDevice);
  std::string note;
  if (latency.sampleRate > 0 && latency.sampleRate != chosen) {
    // The two numbers go in where the text has them, never through a format
    // a translation could break.
    note = text("The device does not take %@ Hz: the audio runs at %@ Hz.");
    // Each pass fills the first placeholder still left, so the chosen rate goes in before the
    // running one, and a translation has to keep that order. With 96000 chosen and 48000 running,
    // the English note names 96000 first, then 48000. A text with fewer placeholders just drops
    // the number.
    for (double hertz : {chosen, latency.sampleRate})
      if (const auto at = note.find("%@"); at != std::string::npos)
        note.replace(at, 2, std::to_string(static_cast<long long>(hertz)));
  }
  // Set even when the note is empty, which clears an earlier message once the rates agree again.
  rate_note_label->setText(QString::fromStdString(note));
}

void QMSPreferencePanes::qmi_update_latency_labels() {
  // The token is tested inside the queued call, on the main thread where the panes live, so they
  // cannot disappear between the test and the fill.
  std::weak_ptr<int> alive = listener_;
  base::MainQueue::shared().async([this, alive] {
    if (!alive.expired()) qmi_fill_latency_labels();
  });
}
