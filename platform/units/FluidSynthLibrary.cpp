/*
 * Loads FluidSynth at run time and fills a table of function pointers, so the program can start
 * without the library installed. The table is handed out only when every required function was
 * found; otherwise callers get null and a diagnostic is reported.
 */
#include "platform/units/FluidSynthLibrary.h"

#include <dlfcn.h>

#include <string>
#include <type_traits>

#include "platform/base/Diagnostics.h"

namespace units {

namespace {

// Debian's soname of FluidSynth 2.
constexpr const char* kLibraryName = "libfluidsynth.so.3";

const FluidSynthLibrary* open() {
  // RTLD_NOW binds the library's functions here, so an unresolved one fails the open and not a
  // later call. RTLD_LOCAL keeps its symbols from serving libraries loaded afterwards.
  void* handle = dlopen(kLibraryName, RTLD_NOW | RTLD_LOCAL);
  if (!handle) {
    // dlerror() may return null, from which a std::string must not be built.
    const char* reason = dlerror();
    base::reportDiagnostic(2, std::string("FluidSynth cannot be opened: ") + (reason ? reason : kLibraryName));
    return nullptr;
  }
  auto* library = new FluidSynthLibrary{};
  bool complete = true;
  // The cast takes its type from the field, so each field's declared signature must match the C
  // function. A miss does not end the search, so every missing name is reported.
  auto resolve = [&](auto& function, const char* name) {
    function = reinterpret_cast<std::remove_reference_t<decltype(function)>>(dlsym(handle, name));
    if (!function) {
      base::reportDiagnostic(2, std::string("FluidSynth lacks ") + name);
      complete = false;
    }
  };
  resolve(library->newSettings, "new_fluid_settings");
  resolve(library->deleteSettings, "delete_fluid_settings");
  resolve(library->settingsSetInt, "fluid_settings_setint");
  resolve(library->settingsSetNum, "fluid_settings_setnum");
  resolve(library->newSynth, "new_fluid_synth");
  resolve(library->deleteSynth, "delete_fluid_synth");
  resolve(library->sfload, "fluid_synth_sfload");
  resolve(library->setLogFunction, "fluid_set_log_function");
  resolve(library->noteOn, "fluid_synth_noteon");
  resolve(library->noteOff, "fluid_synth_noteoff");
  resolve(library->keyPressure, "fluid_synth_key_pressure");
  resolve(library->cc, "fluid_synth_cc");
  resolve(library->programChange, "fluid_synth_program_change");
  resolve(library->channelPressure, "fluid_synth_channel_pressure");
  resolve(library->pitchBend, "fluid_synth_pitch_bend");
  resolve(library->setGain, "fluid_synth_set_gain");
  resolve(library->writeFloat, "fluid_synth_write_float");
  // Searched in FluidSynth's own dependencies: it is not in the global scope.
  library->ompSetNumThreads = reinterpret_cast<void (*)(int)>(dlsym(handle, "omp_set_num_threads"));
  // ompSetNumThreads does not count towards completeness and may be null; check it before calling.
  if (!complete) {
    delete library;
    return nullptr;
  }
  // Kept open for the whole run, as a linked library would be.
  return library;
}

}  // namespace

const FluidSynthLibrary* FluidSynthLibrary::get() {
  // The first call decides for the whole run: a failure is remembered too, and the open is not
  // tried again.
  static const FluidSynthLibrary* const library = open();
  return library;
}

}  // namespace units
