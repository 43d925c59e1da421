#include "wav_stream_header.h"

namespace se_host {
namespace {

constexpr uint16_t kFormatPcm = 1;
constexpr uint16_t kFormatIeeeFloat = 3;

// Little-endian fields, as every RIFF size and number is.
void Put(std::string& bytes, uint64_t value, int width) {
  for (int i = 0; i < width; ++i) bytes += static_cast<char>((value >> (8 * i)) & 0xFF);
}

void PutChunkHeader(std::string& bytes, const char* id, uint32_t size) {
  bytes.append(id, 4);
  Put(bytes, size, 4);
}

}  // namespace

std::string WavStreamTrailer(const WavSampleLayout& layout, uint64_t frames) {
  return (frames * layout.bytes_per_sample) % 2 == 1 ? std::string(1, '\0') : std::string();
}

std::string WavStreamHeader(int32_t sample_rate, const WavSampleLayout& layout, uint64_t frames) {
  const uint64_t data_bytes = frames * layout.bytes_per_sample;
  const bool rf64 = data_bytes > kLargestWavData;
  // Float samples are not PCM: their format chunk carries the extension size, and a fact
  // chunk the frame count, as readers of such files expect.
  const uint32_t format_size = layout.floating_point ? 18 : 16;
  const uint32_t fact_size = layout.floating_point ? 12 : 0;
  const uint32_t ds64_size = rf64 ? 8 + 28 : 0;
  const uint64_t riff_size = 4 + ds64_size + (8 + format_size) + fact_size + 8 + data_bytes +
                             WavStreamTrailer(layout, frames).size();
  // In RF64 the 32-bit sizes say "see ds64".
  const uint32_t kSeeDs64 = 0xFFFFFFFF;

  std::string bytes;
  PutChunkHeader(bytes, rf64 ? "RF64" : "RIFF", rf64 ? kSeeDs64 : static_cast<uint32_t>(riff_size));
  bytes += "WAVE";
  if (rf64) {
    PutChunkHeader(bytes, "ds64", 28);
    Put(bytes, riff_size, 8);
    Put(bytes, data_bytes, 8);
    Put(bytes, frames, 8);
    Put(bytes, 0, 4);  // no table of other chunks' sizes
  }
  PutChunkHeader(bytes, "fmt ", format_size);
  Put(bytes, layout.floating_point ? kFormatIeeeFloat : kFormatPcm, 2);
  Put(bytes, 1, 2);  // one channel
  Put(bytes, static_cast<uint32_t>(sample_rate), 4);
  Put(bytes, static_cast<uint64_t>(static_cast<uint32_t>(sample_rate)) * layout.bytes_per_sample,
      4);
  Put(bytes, layout.bytes_per_sample, 2);  // bytes per frame
  Put(bytes, 8u * layout.bytes_per_sample, 2);
  if (layout.floating_point) Put(bytes, 0, 2);  // no extension
  if (layout.floating_point) {
    PutChunkHeader(bytes, "fact", 4);
    Put(bytes, rf64 || frames > 0xFFFFFFFFull ? kSeeDs64 : frames, 4);
  }
  PutChunkHeader(bytes, "data", rf64 ? kSeeDs64 : static_cast<uint32_t>(data_bytes));
  return bytes;
}

}  // namespace se_host
