/*
 * Lists the instrument and effect units of a component registry and finds one by its identity
 * text. A scan on a global queue loads the plug-ins, filters both lists by channel layout and
 * hands them to the main queue, which stores them and posts QMSAudioManagerEffectsListDidChange.
 * Until the first scan lands, the two list getters start it and answer with V3 units only. The
 * running and dirty flags, guarded by lock_, keep scans from overlapping and make a change during
 * one cause another.
 */
#include "engine/QMSAudioManagerCatalogue.h"

#include <algorithm>

#include "engine/records/QMSAudioNode.h"
#include "platform/base/GlobalQueue.h"
#include "platform/base/MainQueue.h"
#include "platform/base/NotificationCenter.h"
#include "platform/units/lv2/Lv2AudioUnit.h"
#include "platform/units/lv2/Lv2World.h"

namespace {

constexpr std::uint32_t kAumu = units::kTypeMusicDevice;
constexpr std::uint32_t kAufx = units::kTypeEffect;
constexpr std::uint32_t kAumf = units::kTypeMusicEffect;

QMSAudioManagerCatalogue::Components byName(QMSAudioManagerCatalogue::Components components) {
  std::stable_sort(components.begin(), components.end(), [](const auto& a, const auto& b) { return a->name() < b->name(); });
  return components;
}

QMSAudioManagerCatalogue::Components onlyV3(const QMSAudioManagerCatalogue::Components& components) {
  QMSAudioManagerCatalogue::Components out;
  for (const auto& c : components)
    if (c->isV3()) out.push_back(c);
  return out;
}

}  // namespace

// Must be owned by a std::shared_ptr: the scan reaches the object through weak_from_this and would
// otherwise stop at once with the running flag still set. An empty loadPlugins is allowed; owner
// serves only as the object of the posted notification.
QMSAudioManagerCatalogue::QMSAudioManagerCatalogue(units::ComponentRegistry& registry,
                                                   std::function<void()> loadPlugins, const void* owner)
    : registry_(registry), loadPlugins_(std::move(loadPlugins)), owner_(owner) {}

std::shared_ptr<QMSAudioManagerCatalogue> QMSAudioManagerCatalogue::makeDefault(const void* owner) {
  return std::make_shared<QMSAudioManagerCatalogue>(
      units::ComponentRegistry::shared(),
      [] { units::lv2::registerLv2Components(units::lv2::Lv2World::shared(), units::ComponentRegistry::shared()); },
      owner);
}

// A second caller arriving during the load waits until it ends, so after return the plug-ins' load
// has run, whichever thread did it.
void QMSAudioManagerCatalogue::loadPluginsOnce() const {
  std::call_once(loaded_, [this] {
    if (loadPlugins_) loadPlugins_();
  });
}

QMSAudioManagerCatalogue::Components QMSAudioManagerCatalogue::wrap(
    const std::vector<std::shared_ptr<const units::Component>>& components) const {
  // One record per component, so the same unit compares equal across lists.
  std::lock_guard lock(lock_);
  Components out;
  for (const auto& component : components) {
    auto it = std::find_if(wrapped_.begin(), wrapped_.end(), [&](const auto& w) { return w.first == component.get(); });
    if (it == wrapped_.end()) {
      wrapped_.emplace_back(component.get(), std::make_shared<QMSAudioUnitComponent>(component));
      // emplace_back may move the storage and invalidate the iterator, so it is taken again.
      it = wrapped_.end() - 1;
    }
    out.push_back(it->second);
  }
  return out;
}

QMSAudioManagerCatalogue::Components QMSAudioManagerCatalogue::qms_audio_generic_components_desc(
    const QMSAudioComponentDescription& description) const {
  return wrap(registry_.componentsMatching({description.componentType, description.componentSubType,
                                            description.componentManufacturer, description.componentFlags,
                                            description.componentFlagsMask}));
}

QMSAudioManagerCatalogue::Components QMSAudioManagerCatalogue::qms_audio_all_components() const {
  return byName(qms_audio_generic_components_desc({}));
}

QMSAudioManagerCatalogue::Components QMSAudioManagerCatalogue::qms_audio_instruments() const {
  return byName(qms_audio_generic_components_desc({kAumu, 0, 0, 0, 0}));
}

// Effects come first, then music effects, in registry order; unlike the instruments, this list is
// not sorted by name.
QMSAudioManagerCatalogue::Components QMSAudioManagerCatalogue::qms_audio_fx() const {
  Components fx = qms_audio_generic_components_desc({kAufx, 0, 0, 0, 0});
  Components music = qms_audio_generic_components_desc({kAumf, 0, 0, 0, 0});
  fx.insert(fx.end(), music.begin(), music.end());
  return fx;
}

// Keeps units that take no input and give stereo (0 in, 2 out), and also those with MIDI output
// whatever their channels.
QMSAudioManagerCatalogue::Components QMSAudioManagerCatalogue::qms_compute_audio_instruments_2_2_channels() const {
  Components out;
  for (const auto& c : qms_audio_instruments())
    if (c->supportsChannels(0, 2) || c->hasMidiOutput()) out.push_back(c);
  return out;
}

QMSAudioManagerCatalogue::Components QMSAudioManagerCatalogue::qms_compute_audio_fx_2_2_channels() const {
  Components out;
  // A V3 unit passes without being asked for its channels; others must support 2 in, 2 out.
  for (const auto& c : qms_audio_fx())
    if (c->isV3() || c->supportsChannels(2, 2)) out.push_back(c);
  return out;
}

// The cache is read without lock_ and replaced on the main queue, so call this on the main thread.
// During a rescan the previous list is still returned.
QMSAudioManagerCatalogue::Components QMSAudioManagerCatalogue::qms_audio_instruments_2_2_channels() {
  if (my_instruments_2_2_cache) return *my_instruments_2_2_cache;
  qms_schedule_components_cache();
  return onlyV3(qms_audio_instruments());
}

QMSAudioManagerCatalogue::Components QMSAudioManagerCatalogue::qms_audio_fx_2_2_channels() {
  if (my_fx_2_2_cache) return *my_fx_2_2_cache;
  qms_schedule_components_cache();
  return onlyV3(qms_audio_fx());
}

void QMSAudioManagerCatalogue::qms_schedule_components_cache() {
  {
    std::lock_guard lock(lock_);
    // The dirty flag stays set here, and the running scan reads it when it lands. Two changes
    // during scan 1 therefore lead to a single scan 2, not two.
    if (my_components_cache_running) return;
    if (my_instruments_2_2_cache && my_fx_2_2_cache && !my_components_cache_dirty) return;
    my_components_cache_running = true;
    my_components_cache_dirty = false;
    ++scansStarted_;
  }
  std::weak_ptr<QMSAudioManagerCatalogue> weak = weak_from_this();
  base::globalQueue(base::Priority::Default).async([weak] {
    auto self = weak.lock();
    if (!self) return;
    self->loadPluginsOnce();
    auto fx = std::make_shared<Components>(self->qms_compute_audio_fx_2_2_channels());
    auto instruments = std::make_shared<Components>(self->qms_compute_audio_instruments_2_2_channels());
    self.reset();  // the main queue's task decides whether the catalogue still exists
    base::MainQueue::shared().async([weak, fx, instruments] {
      auto self = weak.lock();
      if (!self) return;
      // Both lists are stored before the notification goes out, so an observer that asks for them
      // gets the new ones.
      self->my_fx_2_2_cache = std::move(*fx);
      self->my_instruments_2_2_cache = std::move(*instruments);
      bool dirty;
      {
        std::lock_guard lock(self->lock_);
        self->my_components_cache_running = false;
        dirty = self->my_components_cache_dirty;
      }
      base::NotificationCenter::defaultCenter().post(QMSAudioManagerEffectsListDidChange, self->owner_);
      // Called outside the block above because it takes lock_ itself.
      if (dirty) self->qms_schedule_components_cache();
    });
  });
}

void QMSAudioManagerCatalogue::qms_audio_components_registrations_changed() {
  {
    std::lock_guard lock(lock_);
    // Set before scheduling; with both caches filled, the call below would otherwise return
    // without scanning.
    my_components_cache_dirty = true;
  }
  qms_schedule_components_cache();
}

// May block the caller while plug-ins load, but only when the first search fails. Returns null if
// the second fails too; if several units share the text, the first by name wins.
QMSAudioManagerCatalogue::Component QMSAudioManagerCatalogue::qms_audio_component_for_guid(const std::string& guid) {
  auto find = [&]() -> Component {
    for (const auto& component : qms_audio_all_components())
      if (QMSAudioNode::QMS_GUID_COMPONENT_DESC(*component) == guid) return component;
    return nullptr;
  };
  if (Component found = find()) return found;
  // A project may be opened before the first scan has loaded the plug-ins.
  loadPluginsOnce();
  return find();
}

bool QMSAudioManagerCatalogue::isScanRunning() const {
  std::lock_guard lock(lock_);
  return my_components_cache_running;
}

int QMSAudioManagerCatalogue::scansStarted() const {
  std::lock_guard lock(lock_);
  return scansStarted_;
}
