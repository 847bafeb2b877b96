#pragma once
// The support chat: a title row, a short explanation, the history as bubbles
// at the trailing edge with a status line under each, and a composer that
// grows from one to six lines, sent with Send or Ctrl+Return. It follows the
// model and the account service as they change. Main thread only.

#include <QWidget>
#include <cstdint>
#include <functional>
#include <vector>

#include "support/AmbrelSupportMessage.h"

class AmbrelAccount;
class AmbrelSupport;
class QLabel;
class QPlainTextEdit;
class QPushButton;
class QScrollArea;
class QVBoxLayout;

class AmbrelSupportChatView : public QWidget {
  Q_OBJECT
 public:
  // `account` may be null (read as signed out); both outlive the view.
  AmbrelSupportChatView(AmbrelSupport& support, AmbrelAccount* account, std::function<void()> onDone,
                        QWidget* parent = nullptr);
  ~AmbrelSupportChatView() override;

  // The status line of a message: "Sending…", "Sent · ticket · date", the reason.
  static QString status(const AmbrelSupportMessage& message);
  QString introText() const;

  // The parts tests and the window reach.
  QPlainTextEdit* field() const { return field_; }
  QPushButton* sendButton() const { return send_; }
  QPushButton* clearButton() const { return clear_; }
  QPushButton* doneButton() const { return done_; }
  QScrollArea* list() const { return scroll_; }
  int rowCount() const { return static_cast<int>(rows_.size()); }
  QLabel* bubbleAt(int row) const { return rows_.at(static_cast<std::size_t>(row)).bubble; }
  QLabel* statusAt(int row) const { return rows_.at(static_cast<std::size_t>(row)).status; }
  // Null when the message cannot be retried.
  QPushButton* retryAt(int row) const { return rows_.at(static_cast<std::size_t>(row)).retry; }

 protected:
  void showEvent(QShowEvent* event) override;

 private:
  struct Row {
    QWidget* widget = nullptr;
    QLabel* bubble = nullptr;
    QLabel* status = nullptr;
    QPushButton* retry = nullptr;
  };

  QWidget* header();
  QLabel* intro();
  Row bubble(const AmbrelSupportMessage& message);
  QWidget* composer();
  void fitField();
  void sendDraft();
  void refresh();
  void refreshIntro();
  void scrollToLast();

  AmbrelSupport& support_;
  AmbrelAccount* account_;
  std::function<void()> onDone_;
  QLabel* appName_ = nullptr;
  QLabel* intro_ = nullptr;
  QLabel* cannotSend_ = nullptr;
  QPushButton* clear_ = nullptr;
  QPushButton* done_ = nullptr;
  QScrollArea* scroll_ = nullptr;
  QVBoxLayout* listLayout_ = nullptr;
  QPlainTextEdit* field_ = nullptr;
  QPushButton* send_ = nullptr;
  std::vector<Row> rows_;
  std::uint64_t supportToken_ = 0;
  std::uint64_t accountToken_ = 0;
  std::size_t shownCount_ = 0;
  bool followEnd_ = false;
};
