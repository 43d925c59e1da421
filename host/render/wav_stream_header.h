// The header of a mono WAV file whose length is known before its samples are: written first, it
// makes a stream that cannot seek back (a pipe) a complete file once the samples follow. Past
// 4 GiB of samples it is an RF64 header.
#ifndef SE_HOST_WAV_STREAM_HEADER_H
#define SE_HOST_WAV_STREAM_HEADER_H

#include <cstdint>
#include <string>

namespace se_host {

struct WavSampleLayout {
  uint16_t bytes_per_sample = 4;  // 2, 3, 4 or 8
  bool floating_point = true;     // IEEE float samples, else integers
};

// Bytes of samples past which a WAV header's 32-bit sizes cannot count, and RF64 is written.
constexpr uint64_t kLargestWavData = 0xFFFFFFFFull - 4096;

// The header for `frames` samples at `sample_rate`.
std::string WavStreamHeader(int32_t sample_rate, const WavSampleLayout& layout, uint64_t frames);

// The pad byte a chunk of an odd size is followed by: "" or one zero byte.
std::string WavStreamTrailer(const WavSampleLayout& layout, uint64_t frames);

}  // namespace se_host

#endif  // SE_HOST_WAV_STREAM_HEADER_H
