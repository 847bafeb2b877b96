#pragma once
// The installed LV2 plug-ins: one lilv world for the whole process, loaded from
// LV2_PATH (lilv's default folders when it is unset), and the scan that turns
// its plug-ins into unit components with stable codes. Any thread except the
// render thread; calls into lilv are serialised by the world's lock.

#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "platform/units/lv2/Lv2Codes.h"
#include "platform/units/lv2/Lv2PluginInfo.h"
#include "platform/units/lv2/UridMap.h"

namespace units::lv2 {

class Lv2World {
 public:
  // The process's world, loaded on first use.
  static Lv2World& shared();

  // A world of its own (tests): loads everything on `lv2Path`, or on LV2_PATH when empty.
  explicit Lv2World(const std::string& lv2Path = {});
  ~Lv2World();
  Lv2World(const Lv2World&) = delete;
  Lv2World& operator=(const Lv2World&) = delete;

  // Every instrument, effect, music effect and MIDI effect, in the world's
  // order. Plug-ins that are broken or fit none of the kinds are left out.
  std::vector<Lv2PluginInfo> plugins();
  // The plug-in with these codes, if installed.
  bool findPlugin(std::uint32_t type, std::uint32_t subtype, std::uint32_t manufacturer, Lv2PluginInfo* info);
  // Codes that had to move because another plug-in had them first.
  std::vector<CodeCollision> collisions();

  UridMap& urids() { return urids_; }

  struct Impl;
  Impl& impl() { return *impl_; }

 private:
  void scanLocked();
  UridMap urids_;
  std::unique_ptr<Impl> impl_;
};

}  // namespace units::lv2
