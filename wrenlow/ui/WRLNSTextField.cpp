/*
 * Bridges the line edit to strings and numbers; when a formatter is set, that one object validates
 * typing, parses the text and decides whether the action block runs.
 */
#include "wrenlow/ui/WRLNSTextField.h"

#include "wrenlow/ui/WRLNSTextNumberFormatter.h"

WRLNSTextField::WRLNSTextField(QWidget* parent) : QLineEdit(parent) {
  connect(this, &QLineEdit::editingFinished, this, [this] {
    // Tests for a missing number, not for zero: a 0 within range still runs the block.
    if (formatter_ && !numberValue()) return;
    if (block_) block_(this);
  });
}

void WRLNSTextField::setFormatter(WRLNSTextNumberFormatter* formatter) {
  formatter_ = formatter;
  // As a child, the formatter is deleted with the field; one that gets replaced also stays a child
  // until then. Null removes the validator.
  if (formatter_) formatter_->setParent(this);
  setValidator(formatter_);
}

std::string WRLNSTextField::stringValue() const { return text().toStdString(); }

void WRLNSTextField::setStringValue(const std::string& text) { setText(QString::fromStdString(text)); }

std::optional<double> WRLNSTextField::numberValue() const {
  if (formatter_) return formatter_->numberFromString(stringValue());
  bool ok = false;
  const double value = text().toDouble(&ok);
  return ok ? std::optional<double>(value) : std::nullopt;
}

void WRLNSTextField::setNumberValue(double number) {
  setText(QString::fromStdString(formatter_ ? formatter_->stringFromNumber(number) : std::to_string(number)));
}
