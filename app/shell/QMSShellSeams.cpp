/*
 * Holds one table of replaceable calls, created on the first use of shared() with a default in
 * each entry, so that callers need not test an entry before calling it.
 */
#include "app/shell/QMSShellSeams.h"

#include "app/shell/QMSNoAudioServices.h"

QMSShellSeams& QMSShellSeams::shared() {
  // Never deleted, so the table stays usable even while other static objects are destroyed at
  // exit.
  static QMSShellSeams* seams = new QMSShellSeams;  // lives for the whole run
  return *seams;
}

// An empty std::function throws when called, so a new member needs a default here too.
QMSShellSeams::QMSShellSeams()
    : InitializeAudioManager_buffer_frame_size([](double, std::uint32_t) {}),
      qms_closed_cocument_controller([](QMSDocumentController*) {}),
      project_services([] { return std::make_shared<QMSNoAudioServices>(); }),
      input_latency_samples([] { return 0u; }),
      output_latency_samples([] { return 0u; }),
      TLAccountBridge_configure([] {}),
      TLAccountBridge_handleOpenURL([](const std::string&) { return false; }),
      TLAccountBridge_needsSignIn([] { return true; }),
      TLAccountBridge_isShowing([] { return false; }),
      TLAccountBridge_presentSignIn_on([](QWidget*) {}),
      TLAccountBridge_presentAccount_on([](QWidget*) {}),
      TLAccountBridge_presentAbout([] {}),
      AmbrelSupportBridge_showWindow([] {}),
      TLNVGUIScale_tl_installMenuItem([] {}),
      TLRecordingsWindowController_tl_show([] {}),
      make_status_item([] {}),
      TLMetronome_on([] { return false; }),
      TLMetronome_setOn([](bool) {}) {}
