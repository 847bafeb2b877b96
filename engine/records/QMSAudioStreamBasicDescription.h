#pragma once
// A stream format as the platform describes one: linear PCM, 32-bit float,
// one buffer per channel.

#include <cstdint>

struct QMSAudioStreamBasicDescription {
  double mSampleRate = 0;
  std::uint32_t mFormatID = 0;
  std::uint32_t mFormatFlags = 0;
  std::uint32_t mBytesPerPacket = 0;
  std::uint32_t mFramesPerPacket = 0;
  std::uint32_t mBytesPerFrame = 0;
  std::uint32_t mChannelsPerFrame = 0;
  std::uint32_t mBitsPerChannel = 0;
  std::uint32_t mReserved = 0;
};

inline constexpr std::uint32_t kQMSAudioFormatLinearPCM = 0x6c70636d;  // 'lpcm'
// Float, packed, one buffer per channel.
inline constexpr std::uint32_t kQMSAudioFormatFlagsFloatPackedNonInterleaved = 1u | 8u | 32u;
