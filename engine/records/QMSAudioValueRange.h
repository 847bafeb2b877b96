#pragma once
// The lower and upper end of a device's sample-rate range.
// Threads: the one rule for records, in QMSObject.h.

#include "engine/records/QMSObject.h"

class QMSAudioValueRange : public QMSObject {
 public:
  QMSAudioValueRange() = default;
  QMSAudioValueRange(double min, double max) : my_min(min), my_max(max) {}

  double qms_min() const { return my_min; }
  void setQms_min(double value) { my_min = value; }
  double qms_max() const { return my_max; }
  void setQms_max(double value) { my_max = value; }

 private:
  double my_min = 0;
  double my_max = 0;
};
