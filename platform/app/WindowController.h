#pragma once
// Owns one window and links it to its document. Main thread only.

#include <memory>

#include "platform/app/Responder.h"

namespace app {

class Document;
class Window;

class WindowController : public Responder {
 public:
  explicit WindowController(std::unique_ptr<Window> window);
  ~WindowController() override;

  Window* window() const { return window_; }
  Document* document() const { return document_; }
  void setDocument(Document* document) { document_ = document; }

  void showWindow();
  // Takes the window down without asking anyone.
  void close();

 private:
  Window* window_;  // owned; deleted by close() or the destructor
  Document* document_ = nullptr;
};

}  // namespace app
