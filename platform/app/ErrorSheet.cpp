/*
 * Builds message boxes and opens them without waiting for the answer. makeBox sets up what they
 * share; errors and notices then get one OK button, questions a button per title. The outcome
 * reaches the caller through a completion hung on the box's finished signal. The box deletes
 * itself once closed, so a returned pointer must not be used after that.
 */
#include "platform/app/ErrorSheet.h"

#include <QAbstractButton>
#include <QMessageBox>
#include <QPushButton>

namespace app {
namespace {

QMessageBox* makeBox(QWidget* window, const Error& error, QMessageBox::Icon icon) {
  auto* box = new QMessageBox(icon, QString::fromStdString(error.title), QString::fromStdString(error.title),
                              QMessageBox::NoButton, window);
  box->setInformativeText(QString::fromStdString(error.message));
  box->setAttribute(Qt::WA_DeleteOnClose);
  box->setWindowModality(window ? Qt::WindowModal : Qt::ApplicationModal);
  return box;
}

QMessageBox* presentOkBox(QWidget* window, const Error& error, QMessageBox::Icon icon, std::function<void()> completion) {
  QMessageBox* box = makeBox(window, error, icon);
  box->addButton(QMessageBox::Ok);
  // The signal comes however the box is closed, by Escape too.
  QObject::connect(box, &QMessageBox::finished, box, [completion = std::move(completion)](int) {
    if (completion) completion();
  });
  box->open();
  return box;
}

}  // namespace

QMessageBox* presentErrorSheet(QWidget* window, const Error& error, std::function<void()> completion) {
  return presentOkBox(window, error, QMessageBox::Warning, std::move(completion));
}

QMessageBox* presentNoticeSheet(QWidget* window, const Error& notice, std::function<void()> completion) {
  return presentOkBox(window, notice, QMessageBox::Information, std::move(completion));
}

QMessageBox* presentQuestionSheet(QWidget* window, const Error& question, const std::vector<std::string>& buttons,
                                  int cancelIndex, std::function<void(int)> completion) {
  QMessageBox* box = makeBox(window, question, QMessageBox::Question);
  std::vector<QAbstractButton*> made;
  // One shared role keeps the given order; accept and reject roles would let the platform style
  // rearrange the buttons.
  for (const auto& title : buttons) made.push_back(box->addButton(QString::fromStdString(title), QMessageBox::ActionRole));
  if (!made.empty()) box->setDefaultButton(static_cast<QPushButton*>(made.front()));
  if (cancelIndex >= 0 && cancelIndex < static_cast<int>(made.size())) box->setEscapeButton(made[static_cast<std::size_t>(cancelIndex)]);
  QObject::connect(box, &QMessageBox::finished, box, [box, made, cancelIndex, completion = std::move(completion)](int) {
    // Stands when no button is recorded as clicked. The signal's own number is no index into the
    // custom buttons, so the clicked one is looked up.
    int chosen = cancelIndex;
    for (std::size_t i = 0; i < made.size(); ++i)
      if (box->clickedButton() == made[i]) chosen = static_cast<int>(i);
    if (completion) completion(chosen);
  });
  box->open();
  return box;
}

}  // namespace app
