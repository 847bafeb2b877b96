#pragma once
// The coordinator's lists of installed units that the top bar offers as
// instruments and as effects, and the look-up of a stored slot's component.
// Finding out which units suit the graph (two output channels for
// instruments, two in and two out for effects) runs on a global queue; the
// lists are cached, and until the first scan ends a quick list of version 3
// units is offered. After each scan "QMSAudioManagerEffectsListDidChange" is
// posted on the main queue with the catalogue's owner as its object.
//
// Main thread, except `qms_compute_*` and the scan itself. Made by
// std::make_shared (the scan holds it weakly).

#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "engine/QMSAudioUnitComponent.h"
#include "platform/units/Component.h"

inline constexpr char QMSAudioManagerEffectsListDidChange[] = "QMSAudioManagerEffectsListDidChange";

class QMSAudioManagerCatalogue : public std::enable_shared_from_this<QMSAudioManagerCatalogue> {
 public:
  using Component = std::shared_ptr<const QMSAudioUnitComponent>;
  using Components = std::vector<Component>;

  // `registry` lists the installed units; `loadPlugins` adds the plug-ins to
  // it and runs once, on the scan's queue (or on the first look-up that
  // cannot wait). `owner` is the notification's object.
  QMSAudioManagerCatalogue(units::ComponentRegistry& registry, std::function<void()> loadPlugins, const void* owner);
  // The process's registry with the LV2 plug-ins of the shared world.
  static std::shared_ptr<QMSAudioManagerCatalogue> makeDefault(const void* owner);

  Components qms_audio_generic_components_desc(const QMSAudioComponentDescription& description) const;
  // Every installed component, sorted by name.
  Components qms_audio_all_components() const;
  // "aumu", sorted by name.
  Components qms_audio_instruments() const;
  // "aufx" followed by "aumf", each in the registry's order.
  Components qms_audio_fx() const;

  // Instruments with 0 inputs and 2 outputs, or with MIDI output.
  Components qms_compute_audio_instruments_2_2_channels() const;
  // Effects that are version 3 units or support 2 inputs with 2 outputs.
  Components qms_compute_audio_fx_2_2_channels() const;

  // The cached list; before the first scan ends, the version 3 units only (and a scan starts).
  Components qms_audio_instruments_2_2_channels();
  Components qms_audio_fx_2_2_channels();

  void qms_schedule_components_cache();
  void qms_audio_components_registrations_changed();

  // The first component of qms_audio_all_components whose identity text is
  // `guid`, or null. A text no registered unit has loads the plug-ins first
  // if no scan has yet.
  Component qms_audio_component_for_guid(const std::string& guid);

  // Tests and diagnostics.
  bool isScanRunning() const;
  int scansStarted() const;

 private:
  void loadPluginsOnce() const;
  Components wrap(const std::vector<std::shared_ptr<const units::Component>>& components) const;

  units::ComponentRegistry& registry_;
  std::function<void()> loadPlugins_;
  mutable std::once_flag loaded_;
  const void* owner_;

  mutable std::mutex lock_;  // the flags below and the wrapped components
  bool my_components_cache_running = false;
  bool my_components_cache_dirty = false;
  int scansStarted_ = 0;
  mutable std::vector<std::pair<const units::Component*, Component>> wrapped_;

  // Main thread.
  std::optional<Components> my_instruments_2_2_cache;
  std::optional<Components> my_fx_2_2_cache;
};
