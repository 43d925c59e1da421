#include "audio_file.h"

#include <sndfile.h>

#include <algorithm>
#include <cctype>

namespace se_host {

const char kSampleFormatNames[] = "float, double, pcm16, pcm24, pcm32";
const char kAudioFileExtensions[] = ".wav, .w64, .aif/.aiff, .caf, .au, .flac (pcm16/pcm24 only)";

namespace {

struct SndfileCloser {
  void operator()(SNDFILE* file) const { sf_close(file); }
};
using SndfilePtr = std::unique_ptr<SNDFILE, SndfileCloser>;

std::string Lower(std::string text) {
  std::transform(text.begin(), text.end(), text.begin(),
                 [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
  return text;
}

// The container for a path's extension, or 0.
int ContainerFor(const std::string& path) {
  const std::size_t dot = path.find_last_of('.');
  const std::size_t slash = path.find_last_of("/\\");
  if (dot == std::string::npos || (slash != std::string::npos && dot < slash)) return 0;
  const std::string extension = Lower(path.substr(dot + 1));
  const struct {
    const char* extension;
    int container;
  } kContainers[] = {{"wav", SF_FORMAT_WAV},   {"w64", SF_FORMAT_W64}, {"aif", SF_FORMAT_AIFF},
                     {"aiff", SF_FORMAT_AIFF}, {"caf", SF_FORMAT_CAF}, {"au", SF_FORMAT_AU},
                     {"flac", SF_FORMAT_FLAC}};
  for (const auto& entry : kContainers) {
    if (extension == entry.extension) return entry.container;
  }
  return 0;
}

int SubtypeFor(SampleFormat format) {
  switch (format) {
    case SampleFormat::kFloat:
      return SF_FORMAT_FLOAT;
    case SampleFormat::kDouble:
      return SF_FORMAT_DOUBLE;
    case SampleFormat::kPcm16:
      return SF_FORMAT_PCM_16;
    case SampleFormat::kPcm24:
      return SF_FORMAT_PCM_24;
    case SampleFormat::kPcm32:
      return SF_FORMAT_PCM_32;
  }
  return SF_FORMAT_FLOAT;
}

struct NamedFormat {
  std::string_view name;
  SampleFormat format;
};
constexpr NamedFormat kNamedFormats[] = {{"float", SampleFormat::kFloat},
                                         {"double", SampleFormat::kDouble},
                                         {"pcm16", SampleFormat::kPcm16},
                                         {"pcm24", SampleFormat::kPcm24},
                                         {"pcm32", SampleFormat::kPcm32}};

// Whether this build's libsndfile has the container at all: one built without external
// libraries still accepts FLAC's formats in sf_format_check, then fails to open the file.
bool ContainerAvailable(int container) {
  int count = 0;
  sf_command(nullptr, SFC_GET_FORMAT_MAJOR_COUNT, &count, sizeof count);
  for (int i = 0; i < count; ++i) {
    SF_FORMAT_INFO info{};
    info.format = i;
    sf_command(nullptr, SFC_GET_FORMAT_MAJOR, &info, sizeof info);
    if ((info.format & SF_FORMAT_TYPEMASK) == container) return true;
  }
  return false;
}

// Why `path` cannot be written as `format` in `container`, and which formats it can be.
std::string FormatRefusal(const std::string& path, int container, SampleFormat format) {
  std::string_view asked;
  std::string held;
  std::string_view first_held;
  for (const NamedFormat& entry : kNamedFormats) {
    if (entry.format == format) asked = entry.name;
    SF_INFO trial{};
    trial.samplerate = 44100;
    trial.channels = 1;
    trial.format = container | SubtypeFor(entry.format);
    if (!sf_format_check(&trial)) continue;
    if (held.empty()) first_held = entry.name;
    held += (held.empty() ? "" : ", ") + std::string(entry.name);
  }
  return path + ": this file type cannot hold " + std::string(asked) + " samples, only " + held +
         "; add --format " + std::string(first_held) + " or end the name in another extension";
}

}  // namespace

int AudioFileChannels(const std::string& path) {
  SF_INFO info{};
  SndfilePtr file(sf_open(path.c_str(), SFM_READ, &info));
  return file ? info.channels : 0;
}

bool ReadAudioChannel(const std::string& path, int channel, AudioChannel* audio,
                      std::string* error) {
  SF_INFO info{};
  SndfilePtr file(sf_open(path.c_str(), SFM_READ, &info));
  if (!file) {
    *error = path + ": cannot read it as audio: " + sf_strerror(nullptr);
    return false;
  }
  if (channel < 1 || channel > info.channels) {
    *error = path + ": has " + std::to_string(info.channels) + " channel" +
             (info.channels == 1 ? "" : "s") + ", so there is no channel " +
             std::to_string(channel) + " (channels count from 1)";
    return false;
  }
  const std::size_t frames = static_cast<std::size_t>(info.frames);
  const std::size_t width = static_cast<std::size_t>(info.channels);
  audio->samples.assign(frames, 0.0f);
  audio->sample_rate = info.samplerate;
  audio->channels = info.channels;

  // Read in slices: a long multi-channel file need not fit in memory interleaved.
  constexpr std::size_t kSlice = 4096;
  std::vector<float> interleaved(kSlice * width);
  std::size_t done = 0;
  while (done < frames) {
    const sf_count_t want = static_cast<sf_count_t>(std::min(kSlice, frames - done));
    const sf_count_t got = sf_readf_float(file.get(), interleaved.data(), want);
    if (got <= 0) {
      *error = path + ": reading stopped after " + std::to_string(done) + " of " +
               std::to_string(frames) + " frames: " + sf_strerror(file.get());
      return false;
    }
    for (sf_count_t i = 0; i < got; ++i) {
      audio->samples[done + static_cast<std::size_t>(i)] =
          interleaved[static_cast<std::size_t>(i) * width + static_cast<std::size_t>(channel - 1)];
    }
    done += static_cast<std::size_t>(got);
  }
  return true;
}

bool ParseSampleFormat(std::string_view name, SampleFormat* format) {
  for (const NamedFormat& entry : kNamedFormats) {
    if (entry.name == name) {
      *format = entry.format;
      return true;
    }
  }
  return false;
}

std::unique_ptr<AudioFileWriter> AudioFileWriter::Create(const std::string& path, int sample_rate,
                                                         SampleFormat format, std::string* error) {
  const int container = ContainerFor(path);
  if (container == 0) {
    *error = path + ": cannot tell the file type from its name; end it in one of " +
             kAudioFileExtensions;
    return nullptr;
  }
  if (!ContainerAvailable(container)) {
    *error = path +
             ": this sehost's libsndfile was built without this file type; end the name in "
             "another extension, such as .wav";
    return nullptr;
  }
  SF_INFO info{};
  info.samplerate = sample_rate;
  info.channels = 1;
  info.format = container | SubtypeFor(format);
  if (!sf_format_check(&info)) {
    *error = FormatRefusal(path, container, format);
    return nullptr;
  }
  SNDFILE* file = sf_open(path.c_str(), SFM_WRITE, &info);
  if (!file) {
    *error = path + ": cannot write it: " + sf_strerror(nullptr);
    return nullptr;
  }
  if (format != SampleFormat::kFloat && format != SampleFormat::kDouble) {
    sf_command(file, SFC_SET_CLIPPING, nullptr, SF_TRUE);
  }
  // No PEAK chunk: it holds the time of writing, and the same render must write the same file.
  sf_command(file, SFC_SET_ADD_PEAK_CHUNK, nullptr, SF_FALSE);
  return std::unique_ptr<AudioFileWriter>(new AudioFileWriter(path, file));
}

AudioFileWriter::~AudioFileWriter() {
  if (m_file) sf_close(static_cast<SNDFILE*>(m_file));
}

bool AudioFileWriter::Write(const std::vector<float>& samples, std::string* error) {
  SNDFILE* file = static_cast<SNDFILE*>(m_file);
  const sf_count_t want = static_cast<sf_count_t>(samples.size());
  if (!file || sf_writef_float(file, samples.data(), want) != want) {
    *error = m_path + ": writing failed: " + sf_strerror(file);
    return false;
  }
  return true;
}

bool AudioFileWriter::Close(std::string* error) {
  SNDFILE* file = static_cast<SNDFILE*>(m_file);
  m_file = nullptr;
  if (file && sf_close(file) != 0) {
    *error = m_path + ": finishing the file failed";
    return false;
  }
  return true;
}

}  // namespace se_host
