#pragma once
// The touch bar's five buttons as a model: item identifiers, localised titles,
// bezel colours and actions (show the instrument's window, reveal the
// recordings, mute the input, mute the output, panic). Linux has no touch bar,
// so nothing is shown; the model and its actions are what other parts and the
// tests use. A window becoming active (or "p_flush_touchbar") schedules a
// rebuild of the application's bar. Actions reach the bound document through
// the coordinator; without one they do nothing. Main thread only.

#include <QColor>
#include <QMetaObject>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "platform/base/NotificationCenter.h"

class QMSAudioManagerDocument;
class QMSProjectInfoController;

// What the actions need of the coordinator.
class QMSTouchBarServices {
 public:
  virtual ~QMSTouchBarServices() = default;
  // The bound document, or null.
  virtual std::shared_ptr<QMSAudioManagerDocument> qms_bound_document() = 0;
  virtual bool qms_manager_volume_input_is_mute() = 0;
  virtual bool qms_manager_volume_output_is_mute() = 0;
  virtual void qms_manager_mute_input(bool mute) = 0;
  virtual void qms_manager_mute_output(bool mute) = 0;
  virtual void qms_manager_panic() = 0;
  // The coordinator's services, for the instrument's plug-in window.
  virtual void qms_show_instrument_window(const std::shared_ptr<QMSAudioManagerDocument>& document) = 0;
  // The program's: QMSAudioManager.
  static std::shared_ptr<QMSTouchBarServices> program();
};

struct QMSTouchBarItem {
  std::string identifier;
  // Empty for an identifier of none of the five: such an item has no view.
  std::string title;
  std::string action;
  QColor bezelColor;
  std::string customizationLabel;
  bool hasView() const { return !title.empty(); }
};

struct QMSTouchBarBar {
  std::vector<std::string> defaultItemIdentifiers;
};

class QMSTouchBar {
 public:
  static constexpr const char* kOtherItemsProxy = "NSTouchBarItemIdentifierOtherItemsProxy";

  // `rebuild` is the application's invalidate_app_touchBar.
  QMSTouchBar(std::shared_ptr<QMSTouchBarServices> services, std::function<void()> rebuild);
  ~QMSTouchBar();
  QMSTouchBar(const QMSTouchBar&) = delete;
  QMSTouchBar& operator=(const QMSTouchBar&) = delete;

  QMSTouchBarBar createbar() const { return {}; }
  QMSTouchBarBar proxy_makeTouchBar() const;
  QMSTouchBarItem proxy_touchBar_makeItemForIdentifier(const std::string& identifier) const;
  // Runs the action an item's button sends.
  void perform(const std::string& action);

  void view();
  void records();
  void mute_input_btn();
  void mute_output_btn();
  void panic();

 private:
  void scheduleRebuild();
  void tl_toggle_mute(const std::function<bool()>& isMuted,
                      const std::function<void(QMSProjectInfoController&, bool)>& store,
                      const std::function<void(bool)>& apply);

  std::shared_ptr<QMSTouchBarServices> my_services;
  std::function<void()> my_rebuild;
  std::shared_ptr<int> my_alive = std::make_shared<int>(0);
  base::NotificationCenter::Token my_flush = 0;
  QMetaObject::Connection my_focus;
};
