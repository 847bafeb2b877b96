/*
 * Describes the touch bar's buttons from one table and carries out their actions. The table gives
 * the default order, the look of each button and the action string that perform() turns into a
 * method call. Engine access goes through a services object, so the bar itself works with any
 * implementation; the one here forwards to the shared audio manager. A focus change to a window or
 * a flush notification schedules the owner's rebuild callback on the main queue.
 */
#include "ui/QMSTouchBar.h"

#include <QGuiApplication>
#include <QWindow>

#include "engine/core/QMSLogic.h"
#include "engine/core/QMSLocalization.h"
#include "engine/core/QMSProjectInfo.h"
#include "engine/core/QMSProjectInfoController.h"
#include "ui/documents/QMSShellSeams.h"
#include "engine/QMSAudioManager.h"
#include "engine/QMSAudioManagerDocument.h"
#include "platform/base/MainQueue.h"
#include "ui/TLRecordingsWindowController.h"

namespace {

struct Row {
  const char* identifier;
  const char* title;
  const char* action;
  double brightness;
};
// The order here is the order of the buttons. Each action string must have a branch in perform(),
// which ignores strings it does not know.
constexpr Row kRows[] = {
    {"tb_view", "Instrument View", "view", 0.5},
    {"tb_recordings", "Records", "records", 0.5},
    {"tb_mute_input", "Mute Input", "mute_input_btn", 0.2},
    {"tb_mute_output", "Mute Output", "mute_output_btn", 0.2},
    {"tb_panic", "Panic", "panic", 0.2},
};

std::string localized(const char* english) {
  QMSLocalization* table = QMSLogic::shared().qms_localization();
  return table ? table->text(english) : english;
}

// Keeps no state: each call asks the shared manager again, so answers follow the document bound at
// that moment.
class ProgramServices : public QMSTouchBarServices {
 public:
  std::shared_ptr<QMSAudioManagerDocument> qms_bound_document() override {
    return QMSAudioManager::shared().qms_current_document_controller();
  }
  bool qms_manager_volume_input_is_mute() override { return QMSAudioManager::shared().qms_manager_volume_input_is_mute(); }
  bool qms_manager_volume_output_is_mute() override {
    return QMSAudioManager::shared().qms_manager_volume_output_is_mute();
  }
  void qms_manager_mute_input(bool mute) override { QMSAudioManager::shared().qms_manager_mute_input(mute); }
  void qms_manager_mute_output(bool mute) override { QMSAudioManager::shared().qms_manager_mute_output(mute); }
  void qms_manager_panic() override { QMSAudioManager::shared().qms_manager_panic(); }
  // The document must not be null, which view() checks before calling. A document without a
  // project, or a project without an instrument, opens nothing.
  void qms_show_instrument_window(const std::shared_ptr<QMSAudioManagerDocument>& document) override {
    const auto& project = document->qms_project_info_controller();
    if (!project) return;
    if (const auto slot = project->qms_project_info()->qms_instrument())
      QMSShellSeams::shared().audio->project_services()->qms_show_audio_unit_window(slot, document);
  }
};

}  // namespace

std::shared_ptr<QMSTouchBarServices> QMSTouchBarServices::program() { return std::make_shared<ProgramServices>(); }

QMSTouchBar::QMSTouchBar(std::shared_ptr<QMSTouchBarServices> services, std::function<void()> rebuild)
    : my_services(std::move(services)), my_rebuild(std::move(rebuild)) {
  // A window that becomes key or main is the one that becomes active here.
  if (auto* app = qobject_cast<QGuiApplication*>(QCoreApplication::instance()))
    my_focus = QObject::connect(app, &QGuiApplication::focusWindowChanged, [this](QWindow* window) {
      // Qt reports a null window when the application loses focus; the bar is left alone then.
      if (window) scheduleRebuild();
    });
  my_flush = base::NotificationCenter::defaultCenter().addObserver("p_flush_touchbar", nullptr,
                                                                   [this](const base::Notification&) { scheduleRebuild(); });
}

// Both callbacks capture `this`, so they are removed before the members go.
QMSTouchBar::~QMSTouchBar() {
  QObject::disconnect(my_focus);
  base::NotificationCenter::defaultCenter().removeObserver(my_flush);
}

void QMSTouchBar::scheduleRebuild() {
  // The block may run after the bar is destroyed. The weak pointer expires with my_alive, and it
  // is tested before `this` is touched.
  base::MainQueue::shared().async([this, alive = std::weak_ptr<int>(my_alive)] {
    if (!alive.expired() && my_rebuild) my_rebuild();
  });
}

QMSTouchBarBar QMSTouchBar::proxy_makeTouchBar() const {
  QMSTouchBarBar bar = createbar();
  for (const Row& row : kRows) bar.defaultItemIdentifiers.push_back(row.identifier);
  bar.defaultItemIdentifiers.push_back(kOtherItemsProxy);
  return bar;
}

// An identifier outside the table, such as the proxy for other items, comes back with only its
// identifier filled in.
QMSTouchBarItem QMSTouchBar::proxy_touchBar_makeItemForIdentifier(const std::string& identifier) const {
  QMSTouchBarItem item;
  item.identifier = identifier;
  for (const Row& row : kRows) {
    if (identifier != row.identifier) continue;
    item.title = localized(row.title);
    item.action = row.action;
    // Hue 0 at full saturation is red, and the row's brightness sets how dark: 0.5 gives about 128
    // of 255 in red, 0.2 gives 51. The opacity is then lowered to 0.9.
    item.bezelColor = QColor::fromHsvF(0, 1, row.brightness, 1);
    item.bezelColor.setAlphaF(0.9f);
    item.customizationLabel = item.title;
  }
  return item;
}

void QMSTouchBar::perform(const std::string& action) {
  if (action == "view") view();
  else if (action == "records") records();
  else if (action == "mute_input_btn") mute_input_btn();
  else if (action == "mute_output_btn") mute_output_btn();
  else if (action == "panic") panic();
}

void QMSTouchBar::view() {
  if (const auto document = my_services->qms_bound_document()) my_services->qms_show_instrument_window(document);
}

void QMSTouchBar::records() { TLRecordingsWindowController::tl_reveal_first_entry_of(QMSLogic::shared().midi_path()); }

void QMSTouchBar::mute_input_btn() {
  tl_toggle_mute([this] { return my_services->qms_manager_volume_input_is_mute(); },
                 [](QMSProjectInfoController& p, bool mute) { p.qms_set_mute_volume_in(mute); },
                 [this](bool mute) { my_services->qms_manager_mute_input(mute); });
}

void QMSTouchBar::mute_output_btn() {
  tl_toggle_mute([this] { return my_services->qms_manager_volume_output_is_mute(); },
                 [](QMSProjectInfoController& p, bool mute) { p.qms_set_mute_volume_out(mute); },
                 [this](bool mute) { my_services->qms_manager_mute_output(mute); });
}

// Shared by both mute buttons, which pass in how to read, store and apply their own side. The
// state is read from the engine, not from the project.
void QMSTouchBar::tl_toggle_mute(const std::function<bool()>& isMuted,
                                 const std::function<void(QMSProjectInfoController&, bool)>& store,
                                 const std::function<void(bool)>& apply) {
  // No bound document, no project to store it in: nothing changes.
  const auto document = my_services->qms_bound_document();
  const auto project = document ? document->qms_project_info_controller() : nullptr;
  if (!project) return;
  // Read once before anything changes, so project and engine get the same value: an engine
  // reporting false leads to true being stored and then applied.
  const bool mute = !isMuted();
  store(*project, mute);
  apply(mute);
}

void QMSTouchBar::panic() { my_services->qms_manager_panic(); }
