#pragma once
// Turns numbers into text and back, within a range and with a number of decimals.
// As a validator it refuses what can never become a number in range.

#include <QValidator>
#include <optional>
#include <string>

class WRLNSTextNumberFormatter : public QValidator {
  Q_OBJECT
 public:
  WRLNSTextNumberFormatter(double minimum, double maximum, int decimals = 0, QObject* parent = nullptr);

  // The number the text stands for, or none when it is no number or out of range.
  std::optional<double> numberFromString(const std::string& text) const;
  std::string stringFromNumber(double number) const;

  double minimum() const { return minimum_; }
  double maximum() const { return maximum_; }
  int decimals() const { return decimals_; }

  State validate(QString& input, int& pos) const override;

 private:
  double minimum_, maximum_;
  int decimals_;
};
