#pragma once
// Window notifications posted on the system notification center (main thread,
// after the window system's activation). Qt-free, so the engine may observe them.
//
// The notification's object is a WindowInfo. `windowClass` names the window's
// class ("QMSDocumentWindow", "QMSAudioUnitWindow", ...), which is how observers
// tell document windows from other windows.

#include <string>

namespace app {

inline constexpr char kWindowDidBecomeKeyNotification[] = "WindowDidBecomeKey";
inline constexpr char kWindowDidBecomeMainNotification[] = "WindowDidBecomeMain";
inline constexpr char kWindowDidResignKeyNotification[] = "WindowDidResignKey";
// Posted each time the application becomes the active one (no object).
inline constexpr char kApplicationDidBecomeActiveNotification[] = "ApplicationDidBecomeActive";
// Posted each time the application stops being the active one (no object).
inline constexpr char kApplicationWillResignActiveNotification[] = "ApplicationWillResignActive";

class Document;

struct WindowInfo {
  const void* window = nullptr;  // the top-level QWidget, as an identity
  std::string windowClass;
  Document* document = nullptr;  // the window's document, or null
};

}  // namespace app
