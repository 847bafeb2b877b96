#pragma once
// An editable one-line text field, optionally with a number formatter; its
// block runs when editing ends with a value the formatter accepts. Main thread only.

#include <QLineEdit>
#include <functional>
#include <optional>

class WRLNSTextNumberFormatter;

class WRLNSTextField : public QLineEdit {
  Q_OBJECT
 public:
  using ActionBlock = std::function<void(WRLNSTextField* field)>;

  explicit WRLNSTextField(QWidget* parent = nullptr);

  // The field takes the formatter.
  void setFormatter(WRLNSTextNumberFormatter* formatter);
  WRLNSTextNumberFormatter* formatter() const { return formatter_; }

  std::string stringValue() const;
  void setStringValue(const std::string& text);
  // The formatted number, or none when the text is no number in range.
  std::optional<double> numberValue() const;
  void setNumberValue(double number);

  void setAction_block(ActionBlock block) { block_ = std::move(block); }

 private:
  WRLNSTextNumberFormatter* formatter_ = nullptr;
  ActionBlock block_;
};
