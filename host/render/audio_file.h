// Audio files through libsndfile: one channel read as float samples, and float samples written
// as one mono file in a chosen sample format, both a block at a time.
#ifndef SE_HOST_AUDIO_FILE_H
#define SE_HOST_AUDIO_FILE_H

#include <algorithm>
#include <cstdint>
#include <memory>
#include <ostream>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "atomic_output_file.h"
#include "sample_stream.h"

namespace se_host {

// How many channels the file at `path` has, or 0 when libsndfile cannot read it.
int AudioFileChannels(const std::string& path);

// A whole channel of an audio file in memory, for tools that hold their inputs whole.
struct AudioChannel {
  std::vector<float> samples;
  int sample_rate = 0;
  int channels = 0;  // how many the file has
};

// Reads channel `channel` (counted from 1) of any file libsndfile reads. Answers false with a
// message naming the file and the reason in `error`.
bool ReadAudioChannel(const std::string& path, int channel, AudioChannel* audio,
                      std::string* error);

// One channel of an audio file, read a block at a time: no more of the file is read than the
// render asks for, and past its end the channel reads silence.
class AudioFileReader : public SampleSource {
 public:
  // Opens any file libsndfile reads; `channel` counts from 1. Answers null with a message
  // naming the file and the reason in `error`.
  static std::unique_ptr<AudioFileReader> Open(const std::string& path, int channel,
                                               std::string* error);
  ~AudioFileReader() override;
  AudioFileReader(const AudioFileReader&) = delete;
  AudioFileReader& operator=(const AudioFileReader&) = delete;

  int SampleRate() const { return m_sample_rate; }
  int Channels() const { return m_channels; }
  uint64_t Frames() const { return m_frames; }
  // Reads no frame past the first `frames`: a render of fewer frames than the file reads no
  // more of it than it uses.
  void LimitTo(uint64_t frames) { m_limit = std::min(m_limit, frames); }
  bool Read(float* samples, uint32_t frames, std::string* error) override;

 private:
  AudioFileReader() = default;
  std::string m_path;
  void* m_file = nullptr;  // SNDFILE, kept out of this header
  int m_sample_rate = 0;
  int m_channels = 0;
  int m_channel = 1;
  uint64_t m_frames = 0;
  uint64_t m_limit = UINT64_MAX;
  uint64_t m_read = 0;               // frames read from the file
  std::vector<float> m_interleaved;  // the last chunk as read
  std::vector<float> m_chunk;        // its channel
  std::size_t m_taken = 0;           // of m_chunk
};

// The sample formats a file can be written in.
enum class SampleFormat { kFloat, kDouble, kPcm16, kPcm24, kPcm32 };

// "float", "double", "pcm16", "pcm24", "pcm32".
bool ParseSampleFormat(std::string_view name, SampleFormat* format);
extern const char kSampleFormatNames[];  // for help texts
// The file types chosen by extension, for help texts.
extern const char kAudioFileExtensions[];

// A mono file being written, a block at a time, under a temporary name beside its target: the
// container follows the target's extension, the sample format is given. PCM formats clip
// samples beyond full scale instead of wrapping them. A WAV file that would pass 4 GiB is
// written as RF64; a file type that cannot hold the render is refused before it starts.
class AudioFileWriter : public SampleSink {
 public:
  // `frames`: how many the render will write. Answers null with a message naming the file and
  // the reason in `error`.
  static std::unique_ptr<AudioFileWriter> Create(const std::string& path, int sample_rate,
                                                 SampleFormat format, uint64_t frames,
                                                 std::string* error);
  // For a writer that does not know its length ahead: no size is checked or chosen for.
  static std::unique_ptr<AudioFileWriter> Create(const std::string& path, int sample_rate,
                                                 SampleFormat format, std::string* error) {
    return Create(path, sample_rate, format, 0, error);
  }
  // A WAV stream to `out`, which need not seek (standard output into a pipe): a header stating
  // `frames` goes first, then the samples, converted as for a file; past 4 GiB of samples it is
  // RF64. `name` stands for it in messages. Commit fails unless exactly `frames` were written.
  static std::unique_ptr<AudioFileWriter> CreateStream(std::ostream& out, const std::string& name,
                                                       int sample_rate, SampleFormat format,
                                                       uint64_t frames, std::string* error);
  // Removes the temporary unless committed.
  ~AudioFileWriter() override;
  AudioFileWriter(const AudioFileWriter&) = delete;
  AudioFileWriter& operator=(const AudioFileWriter&) = delete;

  bool Write(const float* samples, uint32_t frames, std::string* error) override;
  bool Write(const std::vector<float>& samples, std::string* error);
  // Writes what is held, finishes the file and renames it over the target.
  bool Commit(std::string* error);
  bool Close(std::string* error) { return Commit(error); }
  // Whether the file is RF64 for its size.
  bool IsRf64() const { return m_rf64; }

 private:
  struct Stream;
  AudioFileWriter();
  bool Flush(std::string* error);
  bool Finish(std::string* error);
  std::string m_target;  // for messages
  std::unique_ptr<AtomicOutputFile> m_output;
  std::unique_ptr<Stream> m_stream;  // instead of m_output
  void* m_file = nullptr;            // SNDFILE, kept out of this header
  bool m_rf64 = false;
  std::vector<float> m_pending;  // written in chunks: a call into libsndfile per block costs
};

}  // namespace se_host

#endif  // SE_HOST_AUDIO_FILE_H
