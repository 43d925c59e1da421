/*
 * Reads one channel of an audio file and writes mono ones, through libsndfile and in bounded
 * chunks. A reader comes from Open and serves Read calls of any size from a chunk it keeps, with
 * silence after the end. A writer comes from Create, for a file that replaces its target at the
 * end, or from CreateStream, for an output that can only go forward. Write collects samples and
 * passes them on by the chunk, so a failure may show only in a later call, and Commit is what
 * completes the output.
 */
#include "audio_file.h"

#include <sndfile.h>

#include <algorithm>
#include <cctype>
#include <cstring>
#include <filesystem>

#include "wav_stream_header.h"

namespace se_host {

// Kept in step by hand: the format names with kNamedFormats, the extensions with the table in
// ContainerFor.
const char kSampleFormatNames[] = "float, double, pcm16, pcm24, pcm32";
const char kAudioFileExtensions[] =
    ".wav, .w64, .rf64, .aif/.aiff, .caf, .au, .flac (pcm16/pcm24 only)";

namespace {

struct SndfileCloser {
  void operator()(SNDFILE* file) const { sf_close(file); }
};
using SndfilePtr = std::unique_ptr<SNDFILE, SndfileCloser>;

std::string Lower(std::string text) {
  // Goes through unsigned char because tolower is undefined for negative values, which a plain
  // char may hold for bytes above 127.
  std::transform(text.begin(), text.end(), text.begin(),
                 [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
  return text;
}

// The container for a path's extension, or 0.
int ContainerFor(const std::string& path) {
  const std::size_t dot = path.find_last_of('.');
  const std::size_t slash = path.find_last_of("/\\");
  // A dot before the last slash belongs to a folder: "v1.2/out" has no extension. Both kinds of
  // slash are looked for on every system.
  if (dot == std::string::npos || (slash != std::string::npos && dot < slash)) return 0;
  const std::string extension = Lower(path.substr(dot + 1));
  const struct {
    const char* extension;
    int container;
  } kContainers[] = {{"wav", SF_FORMAT_WAV},   {"w64", SF_FORMAT_W64},  {"aif", SF_FORMAT_AIFF},
                     {"aiff", SF_FORMAT_AIFF}, {"caf", SF_FORMAT_CAF},  {"au", SF_FORMAT_AU},
                     {"flac", SF_FORMAT_FLAC}, {"rf64", SF_FORMAT_RF64}};
  for (const auto& entry : kContainers) {
    if (extension == entry.extension) return entry.container;
  }
  return 0;
}

uint64_t BytesPerSample(SampleFormat format) {
  switch (format) {
    case SampleFormat::kDouble:
      return 8;
    case SampleFormat::kPcm16:
      return 2;
    case SampleFormat::kPcm24:
      return 3;
    // Float and 32-bit PCM.
    default:
      return 4;
  }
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
// The order counts: FormatRefusal suggests the first of these that the container can hold.
constexpr NamedFormat kNamedFormats[] = {{"float", SampleFormat::kFloat},
                                         {"double", SampleFormat::kDouble},
                                         {"pcm16", SampleFormat::kPcm16},
                                         {"pcm24", SampleFormat::kPcm24},
                                         {"pcm32", SampleFormat::kPcm32}};

std::string FormatName(SampleFormat format) {
  for (const NamedFormat& entry : kNamedFormats) {
    if (entry.format == format) return std::string(entry.name);
  }
  return "float";
}

// Whether this build's libsndfile has the container at all: one built without external
// libraries still accepts FLAC's formats in sf_format_check, then fails to open the file.
bool ContainerAvailable(int container) {
  int count = 0;
  sf_command(nullptr, SFC_GET_FORMAT_MAJOR_COUNT, &count, sizeof count);
  for (int i = 0; i < count; ++i) {
    SF_FORMAT_INFO info{};
    // The field is used both ways: it goes in as an index into libsndfile's list and comes back as
    // the format's code.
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
    // libsndfile itself is asked about each format in turn, with a plain rate and the single
    // channel the writer uses. For .flac that leaves pcm16 and pcm24, and the message suggests
    // "--format pcm16".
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

WavSampleLayout LayoutOf(SampleFormat format) {
  WavSampleLayout layout;
  layout.bytes_per_sample = static_cast<uint16_t>(BytesPerSample(format));
  layout.floating_point = format == SampleFormat::kFloat || format == SampleFormat::kDouble;
  return layout;
}

}  // namespace

// Where a stream's samples go: libsndfile writes them as a headerless file through these
// calls, which can only go forward.
struct AudioFileWriter::Stream {
  std::ostream* out = nullptr;
  std::string header;  // sent before the first sample
  std::string trailer;
  uint64_t frames = 0;   // promised by the header
  uint64_t written = 0;  // frames given to libsndfile
  sf_count_t position = 0;

  static Stream& Of(void* user) { return *static_cast<Stream*>(user); }
  // Everything sent so far is the whole length, so the length and the position are the same
  // number.
  static sf_count_t Length(void* user) { return Of(user).position; }
  static sf_count_t Tell(void* user) { return Of(user).position; }
  static sf_count_t Seek(sf_count_t offset, int whence, void* user) {
    // With the end at the current position, SEEK_CUR and SEEK_END come to the same sum. Only a
    // seek that stays put succeeds; bytes already sent cannot be taken back.
    const sf_count_t at = whence == SEEK_SET ? offset : Of(user).position + offset;
    return at == Of(user).position ? at : -1;
  }
  static sf_count_t Read(void*, sf_count_t, void*) { return 0; }
  static sf_count_t Write(const void* bytes, sf_count_t count, void* user) {
    Stream& stream = Of(user);
    // The header goes out with the first samples, not on opening. Returning 0 here makes
    // libsndfile report a short write, which Flush turns into the error.
    if (!stream.SendHeader()) return 0;
    stream.out->write(static_cast<const char*>(bytes), static_cast<std::streamsize>(count));
    if (!*stream.out) return 0;
    stream.position += count;
    return count;
  }
  bool SendHeader() {
    if (!header.empty()) out->write(header.data(), static_cast<std::streamsize>(header.size()));
    // Emptied so that later calls send nothing: every Write passes here, and Finish once more.
    header.clear();
    return static_cast<bool>(*out);
  }
};

AudioFileWriter::AudioFileWriter() = default;

int AudioFileChannels(const std::string& path) {
  SF_INFO info{};
  SndfilePtr file(sf_open(path.c_str(), SFM_READ, &info));
  // 0 stands for a file that cannot be opened as audio.
  return file ? info.channels : 0;
}

std::unique_ptr<AudioFileReader> AudioFileReader::Open(const std::string& path, int channel,
                                                       std::string* error) {
  std::error_code ignored;
  if (std::filesystem::is_directory(path, ignored)) {
    *error = path + ": is a folder; name an audio file";
    return nullptr;
  }
  if (std::filesystem::exists(path, ignored) && !std::filesystem::is_regular_file(path, ignored)) {
    // A device or a FIFO would be read without end, or block.
    *error = path + ": is not a regular file; name an audio file";
    return nullptr;
  }
  // Zeroed because libsndfile wants the format field at 0 when it is to recognise the file type
  // itself.
  SF_INFO info{};
  SNDFILE* file = sf_open(path.c_str(), SFM_READ, &info);
  if (!file) {
    *error = path + ": cannot read it as audio: " + sf_strerror(nullptr);
    return nullptr;
  }
  auto reader = std::unique_ptr<AudioFileReader>(new AudioFileReader);
  reader->m_path = path;
  // The reader owns the handle from here on, so the refusal of a bad channel below also closes the
  // file.
  reader->m_file = file;
  reader->m_sample_rate = info.samplerate;
  reader->m_channels = info.channels;
  reader->m_channel = channel;
  // A negative count is taken as an empty file, since the cast would make it enormous.
  reader->m_frames = info.frames > 0 ? static_cast<uint64_t>(info.frames) : 0;
  if (channel < 1 || channel > info.channels) {
    *error = path + ": has " + std::to_string(info.channels) + " channel" +
             (info.channels == 1 ? "" : "s") + ", so there is no channel " +
             std::to_string(channel) + " (channels count from 1)";
    return nullptr;
  }
  return reader;
}

AudioFileReader::~AudioFileReader() {
  if (m_file) sf_close(static_cast<SNDFILE*>(m_file));
}

// Chunks of a bounded size, whatever the block: one call into libsndfile per chunk, and a wide
// file need not fit in memory.
constexpr uint32_t kChunkFrames = 16384;

bool ReadAudioChannel(const std::string& path, int channel, AudioChannel* audio,
                      std::string* error) {
  std::unique_ptr<AudioFileReader> reader = AudioFileReader::Open(path, channel, error);
  if (!reader) return false;
  audio->sample_rate = reader->SampleRate();
  audio->channels = reader->Channels();
  // Takes memory for the whole channel at once, unlike AudioFileReader, which holds one chunk.
  audio->samples.assign(static_cast<std::size_t>(reader->Frames()), 0.0f);
  for (std::size_t at = 0; at < audio->samples.size(); at += kChunkFrames) {
    const auto frames =
        static_cast<uint32_t>(std::min<std::size_t>(kChunkFrames, audio->samples.size() - at));
    if (!reader->Read(audio->samples.data() + at, frames, error)) return false;
  }
  return true;
}

bool AudioFileReader::Read(float* samples, uint32_t frames, std::string* error) {
  SNDFILE* file = static_cast<SNDFILE*>(m_file);
  const std::size_t width = static_cast<std::size_t>(m_channels);
  // Nothing past the smaller of the two is read from the file.
  const uint64_t end = std::min(m_frames, m_limit);
  uint32_t done = 0;
  while (done < frames) {
    // The chunk outlives the call, so what one Read leaves over starts the next one.
    if (m_taken == m_chunk.size()) {
      if (m_read >= end) break;
      // A file of 20000 frames is read as 16384 and then 3616.
      const uint32_t want = static_cast<uint32_t>(std::min<uint64_t>(kChunkFrames, end - m_read));
      m_interleaved.resize(std::size_t{want} * width);
      // Counts in frames, so all channels come in together and the buffer needs `want` times the
      // width.
      const sf_count_t got = sf_readf_float(file, m_interleaved.data(), want);
      // The file gave out before the length it declared. That is an error, whereas reading on past
      // the declared end gives silence.
      if (got <= 0) {
        *error = m_path + ": reading stopped after " + std::to_string(m_read) + " of " +
                 std::to_string(m_frames) + " frames: " + sf_strerror(file);
        return false;
      }
      // Sized by what came, which may be less than was asked for; the loop then reads on from
      // there.
      m_chunk.resize(static_cast<std::size_t>(got));
      // Samples travel as bytes: a float copied through the x87 FPU would lose signaling NaNs.
      const float* from = m_interleaved.data() + (m_channel - 1);
      // For channel 2 of a stereo file `from` starts at sample 1 and steps by 2: samples 1, 3, 5.
      for (std::size_t i = 0; i < m_chunk.size(); ++i) {
        std::memcpy(&m_chunk[i], from + i * width, sizeof(float));
      }
      m_taken = 0;
      m_read += static_cast<uint64_t>(got);
    }
    // With 100 frames left in the chunk, a request for 256 takes those 100, then 156 from the next
    // chunk.
    const std::size_t take = std::min<std::size_t>(frames - done, m_chunk.size() - m_taken);
    std::memcpy(samples + done, m_chunk.data() + m_taken, take * sizeof(float));
    m_taken += take;
    done += static_cast<uint32_t>(take);
  }
  // Past the end the rest of the buffer is silence and the call still succeeds, so callers must
  // know the length from Frames.
  std::fill(samples + done, samples + frames, 0.0f);
  return true;
}

bool ParseSampleFormat(std::string_view name, SampleFormat* format) {
  for (const NamedFormat& entry : kNamedFormats) {
    // Names match exactly, capitals included. An unknown one leaves `format` as it was.
    if (entry.name == name) {
      *format = entry.format;
      return true;
    }
  }
  return false;
}

std::unique_ptr<AudioFileWriter> AudioFileWriter::Create(const std::string& path, int sample_rate,
                                                         SampleFormat format, uint64_t frames,
                                                         std::string* error) {
  // The type, its availability, the size and the sample format are all checked before any file is
  // created, so a refusal leaves nothing on disk.
  int container = ContainerFor(path);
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
  // Room for the header under the 32-bit sizes of WAV, AIFF and AU.
  const uint64_t data_bytes = frames * BytesPerSample(format);
  // The limit is 4294963199 bytes, so float samples pass it from 1073740800 frames on. WAV then
  // turns into RF64 under the same name, AIFF and AU are refused, and the other types go on
  // unchanged.
  const bool past_32_bits = data_bytes > 0xFFFFFFFFull - 4096;
  bool rf64 = false;
  if (past_32_bits && container == SF_FORMAT_WAV) {
    container = SF_FORMAT_RF64;
    rf64 = true;
  } else if (past_32_bits && (container == SF_FORMAT_AIFF || container == SF_FORMAT_AU)) {
    *error = path + ": " + std::to_string(frames) + " frames of " + FormatName(format) +
             " samples pass the 4 GiB this file type can hold; end the name in .wav (written "
             "as RF64), .w64, .caf or .rf64, or write fewer frames";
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
  auto writer = std::unique_ptr<AudioFileWriter>(new AudioFileWriter);
  writer->m_target = path;
  writer->m_output = AtomicOutputFile::Create(path, error);
  if (!writer->m_output) return nullptr;
  // Opened on the temporary, so the target stays as it is until Commit.
  SNDFILE* file = sf_open(writer->m_output->TemporaryPath().c_str(), SFM_WRITE, &info);
  if (!file) {
    *error = path + ": cannot write it: " + sf_strerror(nullptr);
    return nullptr;
  }
  writer->m_file = file;
  writer->m_rf64 = rf64;
  if (format != SampleFormat::kFloat && format != SampleFormat::kDouble) {
    // Without clipping, a sample beyond full scale would wrap round to the opposite sign when
    // converted to an integer.
    sf_command(file, SFC_SET_CLIPPING, nullptr, SF_TRUE);
  }
  // No PEAK chunk: it holds the time of writing, and the same render must write the same file.
  sf_command(file, SFC_SET_ADD_PEAK_CHUNK, nullptr, SF_FALSE);
  return writer;
}

std::unique_ptr<AudioFileWriter> AudioFileWriter::CreateStream(std::ostream& out,
                                                               const std::string& name,
                                                               int sample_rate, SampleFormat format,
                                                               uint64_t frames,
                                                               std::string* error) {
  auto writer = std::unique_ptr<AudioFileWriter>(new AudioFileWriter);
  writer->m_target = name;
  // On the heap, because libsndfile keeps this address for its callbacks until the file is closed.
  writer->m_stream = std::make_unique<Stream>();
  Stream& stream = *writer->m_stream;
  stream.out = &out;
  // The header states the length and cannot be corrected later, so `frames` must be the exact
  // number that will be written.
  stream.header = WavStreamHeader(sample_rate, LayoutOf(format), frames);
  stream.trailer = WavStreamTrailer(LayoutOf(format), frames);
  stream.frames = frames;
  writer->m_rf64 = frames * BytesPerSample(format) > kLargestWavData;
  // Headerless samples in WAV's byte order: converted and clipped as libsndfile does for a
  // WAV file, so the stream's samples are a file's.
  SF_INFO info{};
  info.samplerate = sample_rate;
  info.channels = 1;
  info.format = SF_FORMAT_RAW | SubtypeFor(format) | SF_ENDIAN_LITTLE;
  SF_VIRTUAL_IO calls{&Stream::Length, &Stream::Seek, &Stream::Read, &Stream::Write, &Stream::Tell};
  SNDFILE* file = sf_open_virtual(&calls, SFM_WRITE, &info, &stream);
  if (!file) {
    *error = name + ": cannot write audio to it: " + sf_strerror(nullptr);
    return nullptr;
  }
  writer->m_file = file;
  if (format != SampleFormat::kFloat && format != SampleFormat::kDouble) {
    sf_command(file, SFC_SET_CLIPPING, nullptr, SF_TRUE);
  }
  return writer;
}

AudioFileWriter::~AudioFileWriter() {
  // Reached with an open file only when Commit was not called. Samples still pending are dropped.
  // The members are destroyed after this body, so the stream's callbacks still have their object
  // during the close.
  if (m_file) sf_close(static_cast<SNDFILE*>(m_file));
}

bool AudioFileWriter::Write(const float* samples, uint32_t frames, std::string* error) {
  const std::size_t at = m_pending.size();
  m_pending.resize(at + frames);
  // With no frames `samples` may be null, which memcpy does not allow even for a size of 0.
  if (frames > 0) std::memcpy(m_pending.data() + at, samples, std::size_t{frames} * sizeof(float));
  // Fewer than 16384 pending frames are just kept, and true then says nothing about the disk.
  return m_pending.size() < kChunkFrames || Flush(error);
}

bool AudioFileWriter::Write(const std::vector<float>& samples, std::string* error) {
  // Split so that the count fits 32 bits and the pending samples stay under two chunks, however
  // long the vector is.
  for (std::size_t at = 0; at < samples.size(); at += kChunkFrames) {
    const auto frames =
        static_cast<uint32_t>(std::min<std::size_t>(kChunkFrames, samples.size() - at));
    if (!Write(samples.data() + at, frames, error)) return false;
  }
  return true;
}

bool AudioFileWriter::Flush(std::string* error) {
  SNDFILE* file = static_cast<SNDFILE*>(m_file);
  const sf_count_t want = static_cast<sf_count_t>(m_pending.size());
  // A short write counts as a failure. After Commit the handle is null, so a late flush fails here
  // too.
  if (!file || sf_writef_float(file, m_pending.data(), want) != want) {
    *error = m_target + ": writing failed: " +
             (m_stream ? "a full disk, or a pipe closed by its reader" : sf_strerror(file));
    return false;
  }
  // Counted before the samples are cleared, for Finish to compare with the header's promise.
  if (m_stream) m_stream->written += m_pending.size();
  m_pending.clear();
  return true;
}

bool AudioFileWriter::Finish(std::string* error) {
  Stream& stream = *m_stream;
  // The header has already gone out with its length, so a different count would leave the reader
  // with a file that contradicts itself.
  if (stream.written != stream.frames) {
    *error = m_target + ": " + std::to_string(stream.written) + " frames were written where " +
             std::to_string(stream.frames) + " were promised";
    return false;
  }
  // A render of no frames still sends a whole file.
  if (!stream.SendHeader() ||
      !stream.out->write(stream.trailer.data(), static_cast<std::streamsize>(stream.trailer.size()))
           .flush()) {
    *error = m_target + ": writing failed: a full disk, or a pipe closed by its reader";
    return false;
  }
  return true;
}

bool AudioFileWriter::Commit(std::string* error) {
  // The last samples rarely fill a chunk and are still waiting here.
  if (!m_pending.empty() && !Flush(error)) return false;
  SNDFILE* file = static_cast<SNDFILE*>(m_file);
  // Cleared before the close, so that the destructor does not close the handle again, even when
  // closing fails.
  m_file = nullptr;
  // Closing lets libsndfile complete the file, so it has to come before the rename or the trailer.
  if (file && sf_close(file) != 0) {
    *error = m_target + ": finishing the file failed";
    return false;
  }
  return m_stream ? Finish(error) : m_output->Commit(error);
}

}  // namespace se_host
