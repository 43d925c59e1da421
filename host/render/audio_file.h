// Audio files through libsndfile: one channel read as float samples, and float samples written
// as one mono file in a chosen sample format.
#ifndef SE_HOST_AUDIO_FILE_H
#define SE_HOST_AUDIO_FILE_H

#include <memory>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace se_host {

struct AudioChannel {
  std::vector<float> samples;
  int sample_rate = 0;
  int channels = 0;  // how many the file has
};

// How many channels the file at `path` has, or 0 when libsndfile cannot read it.
int AudioFileChannels(const std::string& path);

// Reads channel `channel` (counted from 1) of any file libsndfile reads. Answers false with a
// message naming the file and the reason in `error`.
bool ReadAudioChannel(const std::string& path, int channel, AudioChannel* audio,
                      std::string* error);

// The sample formats a file can be written in.
enum class SampleFormat { kFloat, kDouble, kPcm16, kPcm24, kPcm32 };

// "float", "double", "pcm16", "pcm24", "pcm32".
bool ParseSampleFormat(std::string_view name, SampleFormat* format);
extern const char kSampleFormatNames[];  // for help texts
// The file types chosen by extension, for help texts.
extern const char kAudioFileExtensions[];

// A mono file open for writing: the container follows the path's extension, the sample
// format is given. PCM formats clip samples beyond full scale instead of wrapping them.
class AudioFileWriter {
 public:
  // Answers null with a message naming the file and the reason in `error`.
  static std::unique_ptr<AudioFileWriter> Create(const std::string& path, int sample_rate,
                                                 SampleFormat format, std::string* error);
  ~AudioFileWriter();
  AudioFileWriter(const AudioFileWriter&) = delete;
  AudioFileWriter& operator=(const AudioFileWriter&) = delete;

  bool Write(const std::vector<float>& samples, std::string* error);
  // Finishes the file; answers false when libsndfile reports an error.
  bool Close(std::string* error);

 private:
  AudioFileWriter(std::string path, void* file) : m_path(std::move(path)), m_file(file) {}
  std::string m_path;
  void* m_file;  // SNDFILE, kept out of this header
};

}  // namespace se_host

#endif  // SE_HOST_AUDIO_FILE_H
