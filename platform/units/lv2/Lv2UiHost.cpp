/*
 * Opens a plug-in's X11 UI through suil and carries control values both ways. `make` looks the UI
 * up in the lilv world, builds the features it is offered, instantiates it and sends it the
 * present values. After that the UI's changes arrive through the static callbacks, and each `idle`
 * call sends out what has changed since. The two directions meet in `sent`, which keeps a value
 * set by the UI from being echoed back to it. Impl is the handle passed to the callbacks, so it
 * stays at one heap address for the UI's whole life.
 */
#include "platform/units/lv2/Lv2UiHost.h"

#include <lv2/options/options.h>
#include <lv2/parameters/parameters.h>
#include <lv2/ui/ui.h>
#include <suil/suil.h>

#include <dlfcn.h>

#include <cmath>
#include <vector>

#include "platform/units/lv2/Lv2UnitImpl.h"

// Last: Xlib defines macros (Bool, Status) that the LV2 headers use as names.
#include <X11/Xlib.h>

namespace units::lv2 {

struct Lv2UiHost::Impl {
  Lv2Unit* unit = nullptr;
  SuilHost* host = nullptr;
  SuilInstance* instance = nullptr;
  const LV2UI_Idle_Interface* idleInterface = nullptr;
  unsigned long parent = 0;
  int width = 0, height = 0;
  std::function<void(int, int)> resized;
  std::vector<float> sent;  // per port: the value the UI last heard
  LV2UI_Resize resize{};
  LV2UI_Port_Map portMap{};
  float rate = 0;
  LV2_Options_Option options[2]{};
  // These point at other members of this struct, and the UI may use them for as long as it lives,
  // so they are kept here and not on the stack of `make`.
  LV2_Feature parentFeature{}, resizeFeature{}, idleFeature{}, portMapFeature{}, optionsFeature{};
  std::vector<const LV2_Feature*> features;

  // The instance goes before the host it was made with. Both go while the members are still alive,
  // so callbacks made during the UI's cleanup find them intact.
  ~Impl() {
    if (instance) suil_instance_free(instance);
    if (host) suil_host_free(host);
  }

  static void write(SuilController controller, std::uint32_t port, std::uint32_t size, std::uint32_t protocol,
                    const void* buffer) {
    auto* self = static_cast<Impl*>(controller);
    if (protocol != 0 || size != sizeof(float)) return;  // only control values reach the plug-in from its UI
    const float value = *static_cast<const float*>(buffer);
    // The value is read back because the unit may hold something other than what was asked. `sent`
    // is still empty while the UI is being instantiated; a write made then reaches the plug-in but
    // is not noted here.
    if (self->unit->setParameterValue(port, value) && port < self->sent.size())
      self->sent[port] = self->unit->parameterValue(port);
  }

  // Serves both suil and the port map feature, which is why both are given the Impl as their
  // handle.
  static std::uint32_t portIndex(SuilController controller, const char* symbol) {
    auto* self = static_cast<Impl*>(controller);
    const auto& ports = self->unit->impl().portBySymbol;
    auto it = ports.find(symbol);
    return it == ports.end() ? LV2UI_INVALID_PORT_INDEX : it->second;
  }

  // Answers 0 for success, as LV2's resize feature expects. A call during instantiation finds no
  // handler yet, but the stored size spares `make` its query to the X server.
  static int uiResize(LV2UI_Feature_Handle handle, int width, int height) {
    auto* self = static_cast<Impl*>(handle);
    if (width <= 0 || height <= 0) return 1;
    self->width = width;
    self->height = height;
    if (self->resized) self->resized(width, height);
    return 0;
  }

  // NaN stands for a port without a control value, such as audio or MIDI, and sendChanges skips
  // it. Output controls are included so that meters move.
  float currentValue(std::uint32_t port) const {
    const Lv2Unit::Impl& u = unit->impl();
    if (u.ports[port] == Lv2Unit::Impl::PortKind::ControlIn || u.ports[port] == Lv2Unit::Impl::PortKind::ControlOut)
      return u.controlValues[port].load();
    return NAN;
  }

  void sendChanges() {
    for (std::uint32_t port = 0; port < sent.size(); ++port) {
      const float value = currentValue(port);
      if (std::isnan(value) || value == sent[port]) continue;
      // Noted before the event goes out, so that a write the UI makes in answer to it is not
      // overwritten.
      sent[port] = value;
      suil_instance_port_event(instance, port, sizeof(float), 0, &value);
    }
  }
};

bool Lv2UiHost::hasX11Ui(const Lv2Unit& unit) { return unit.info().hasX11Ui; }

std::unique_ptr<Lv2UiHost> Lv2UiHost::make(Lv2Unit& unit, unsigned long parentWindow, std::string* error) {
  auto fail = [&](std::string reason) {
    if (error) *error = std::move(reason);
    return nullptr;
  };
  if (!parentWindow) return fail("There is no window to put the plug-in's window in.");
  Lv2Unit::Impl& u = unit.impl();
  Lv2World::Impl& w = u.world->impl();
  auto d = std::make_unique<Impl>();
  // Set before the instantiation, during which the UI may already call `write`.
  d->unit = &unit;
  d->parent = parentWindow;

  std::string uiUri, bundlePath, binaryPath;
  {
    // Held only for the lilv calls. The texts are copied out, so the UI's own code later runs
    // without this lock.
    std::lock_guard lock(w.mutex);
    LilvUIs* uis = lilv_plugin_get_uis(u.plugin);
    LILV_FOREACH (uis, it, uis) {
      const LilvUI* ui = lilv_uis_get(uis, it);
      // The first X11 UI in lilv's list is taken; other kinds are passed over.
      if (!lilv_ui_is_a(ui, w.x11Ui)) continue;
      char* bundle = lilv_file_uri_parse(lilv_node_as_uri(lilv_ui_get_bundle_uri(ui)), nullptr);
      char* binary = lilv_file_uri_parse(lilv_node_as_uri(lilv_ui_get_binary_uri(ui)), nullptr);
      uiUri = nodeText(lilv_ui_get_uri(ui));
      bundlePath = bundle ? bundle : "";
      binaryPath = binary ? binary : "";
      lilv_free(bundle);
      lilv_free(binary);
      break;
    }
    lilv_uis_free(uis);
  }
  if (uiUri.empty()) return fail("The plug-in " + u.info.name + " has no window of its own.");

  d->resize = {d.get(), &Impl::uiResize};
  d->portMap = {d.get(), &Impl::portIndex};
  d->rate = static_cast<float>(u.sampleRate);
  d->options[0] = {LV2_OPTIONS_INSTANCE, 0, u.map.map(u.map.handle, LV2_PARAMETERS__sampleRate), sizeof(float),
                   u.atomFloat, &d->rate};
  // An all-zero entry ends the options array.
  d->options[1] = {LV2_OPTIONS_INSTANCE, 0, 0, 0, 0, nullptr};
  d->parentFeature = {LV2_UI__parent, reinterpret_cast<void*>(parentWindow)};
  d->resizeFeature = {LV2_UI__resize, &d->resize};
  // Carries no data: it only tells the UI that this host will call idle. The function to call is
  // fetched from the UI once it exists.
  d->idleFeature = {LV2_UI__idleInterface, nullptr};
  d->portMapFeature = {LV2_UI__portMap, &d->portMap};
  d->optionsFeature = {LV2_OPTIONS__options, d->options};
  d->features = {&u.mapFeature,      &u.unmapFeature,   &u.logFeature,    &d->parentFeature, &d->resizeFeature,
                 &d->idleFeature,    &d->portMapFeature, &d->optionsFeature, nullptr};

  // The UI's library stays loaded once used: many plug-in UIs leave threads,
  // X resources or static state behind and crash when loaded a second time.
  if (!binaryPath.empty()) dlopen(binaryPath.c_str(), RTLD_NOW | RTLD_NODELETE);
  d->host = suil_host_new(&Impl::write, &Impl::portIndex, nullptr, nullptr);
  // Container and UI type are both X11, so suil has no toolkit to wrap.
  d->instance = suil_instance_new(d->host, d.get(), LV2_UI__X11UI, u.info.uri.c_str(), uiUri.c_str(), LV2_UI__X11UI,
                                  bundlePath.c_str(), binaryPath.c_str(), d->features.data());
  if (!d->instance) return fail("The window of the plug-in " + u.info.name + " could not be made.");
  d->idleInterface =
      static_cast<const LV2UI_Idle_Interface*>(suil_instance_extension_data(d->instance, LV2_UI__idleInterface));

  // The UI starts from the plug-in's present values.
  d->sent.assign(u.ports.size(), NAN);
  d->sendChanges();

  // If no display opens or the query fails, the size stays as it was and the UI is still returned.
  if (d->width <= 0 || d->height <= 0) {
    // The UI did not say its size: ask the X server for its window's.
    if (Display* display = XOpenDisplay(nullptr)) {
      Window root;
      int x, y;
      unsigned width = 0, height = 0, border, depth;
      const auto window = reinterpret_cast<Window>(suil_instance_get_widget(d->instance));
      if (window && XGetGeometry(display, window, &root, &x, &y, &width, &height, &border, &depth)) {
        d->width = int(width);
        d->height = int(height);
      }
      XCloseDisplay(display);
    }
  }
  // The constructor is private, so std::make_unique cannot reach it.
  return std::unique_ptr<Lv2UiHost>(new Lv2UiHost(std::move(d)));
}

Lv2UiHost::Lv2UiHost(std::unique_ptr<Impl> impl) : impl_(std::move(impl)) {}
Lv2UiHost::~Lv2UiHost() = default;

unsigned long Lv2UiHost::window() const {
  // For an X11 UI the widget suil hands back is the window's id cast to a pointer.
  return reinterpret_cast<unsigned long>(suil_instance_get_widget(impl_->instance));
}
int Lv2UiHost::width() const { return impl_->width; }
int Lv2UiHost::height() const { return impl_->height; }
void Lv2UiHost::setResizeHandler(std::function<void(int, int)> handler) { impl_->resized = std::move(handler); }

bool Lv2UiHost::idle() {
  impl_->sendChanges();
  // A nonzero answer from the UI means it was closed. A UI without the idle interface cannot say
  // so, and the result then stays true.
  if (impl_->idleInterface && impl_->idleInterface->idle)
    return impl_->idleInterface->idle(suil_instance_get_handle(impl_->instance)) == 0;
  return true;
}

}  // namespace units::lv2
