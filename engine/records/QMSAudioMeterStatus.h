#pragma once
// One metering reading of a mixer: levels in decibels, per channel, then per
// bus ([1][0] is the right channel of bus 0). Made fresh for every tick and
// not changed afterwards, so any thread may read it.

#include <cmath>
#include <cstdint>
#include <vector>

// The one definition, for the mixer nodes and the meters alike.
struct QMSAudioMeterStatus {
  using Levels = std::vector<std::vector<double>>;

  std::int64_t qms_channels = 0;
  std::int64_t qms_input_buses = 1;
  std::int64_t qms_output_buses = 1;
  Levels qms_pre_average_power_input;
  Levels qms_pre_peakhold_level_input;
  Levels qms_post_average_power_input;
  Levels qms_post_peakhold_level_input;
  Levels qms_post_average_power_output;
  Levels qms_post_peakhold_level_output;

  // The display fraction of a level: 0 dB gives 1, -20 dB about 0.316, -inf 0.
  static double qms_normalized(double db) { return std::sqrt(dbamp(db)); }
  static double dbamp(double db) { return std::pow(10.0, db / 20.0); }
  static double ampdb(double amplitude) { return 20.0 * std::log10(amplitude); }
};
