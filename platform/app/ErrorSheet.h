#pragma once
// Error and question sheets. On a window they are window-modal (the rest of the
// application stays usable); without one they are application-modal boxes.
// Never blocking: the completion runs when the user answers. Main thread only.

#include <functional>
#include <string>
#include <vector>

class QMessageBox;
class QWidget;

namespace app {

struct Error {
  std::string title;    // what failed: "The document “X” could not be saved."
  std::string message;  // why, and what to do
};

QMessageBox* presentErrorSheet(QWidget* window, const Error& error, std::function<void()> completion = {});
// The same for a notice that is no failure (why something cannot be done here).
QMessageBox* presentNoticeSheet(QWidget* window, const Error& notice, std::function<void()> completion = {});

// Buttons are shown in order, the first being the default; the completion gets
// the index of the button chosen (Escape chooses `cancelIndex`).
QMessageBox* presentQuestionSheet(QWidget* window, const Error& question, const std::vector<std::string>& buttons,
                                  int cancelIndex, std::function<void(int)> completion);

}  // namespace app
