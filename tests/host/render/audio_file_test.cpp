// Audio files a block at a time: a reader reads no more than asked, a writer keeps the old file
// until it commits, and a WAV file too large for its 32-bit sizes is written as RF64.
#include "audio_file.h"

#include <gtest/gtest.h>
#include <sndfile.h>

#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

namespace {

namespace fs = std::filesystem;

// Empties whatever an earlier run left under this name, so each test starts from a known folder.
// Tests must use different names, since a second call with the same one deletes the first one's
// files. The folder stays behind after the test.
fs::path Folder(const std::string& name) {
  const fs::path folder = fs::temp_directory_path() / ("sehost_audio_" + name);
  fs::remove_all(folder);
  fs::create_directories(folder);
  return folder;
}

// Dividing by 1024, a power of two, is exact in a float for these small counts, so samples can be
// compared for equality after a float file round trip. Sample 999 is 999/1024, still below 1.0.
std::vector<float> Ramp(std::size_t frames) {
  std::vector<float> samples(frames);
  for (std::size_t i = 0; i < frames; ++i) samples[i] = static_cast<float>(i) / 1024.0f;
  return samples;
}

TEST(AudioFile, WrittenInBlocksReadBackInBlocks) {
  const fs::path folder = Folder("blocks");
  const std::string path = (folder / "ramp.wav").string();
  // The temporary stream closes at the end of this statement, so the text is on disk before the
  // writer is created.
  std::ofstream(path) << "the user's old file";
  std::string error;
  const std::vector<float> ramp = Ramp(1000);
  auto writer = se_host::AudioFileWriter::Create(path, 8000, se_host::SampleFormat::kFloat,
                                                 ramp.size(), &error);
  ASSERT_TRUE(writer) << error;
  // Blocks of 300, 300, 300 and 100 frames: the length is no multiple of the block.
  for (std::size_t at = 0; at < ramp.size(); at += 300) {
    ASSERT_TRUE(writer->Write(ramp.data() + at,
                              static_cast<uint32_t>(std::min<std::size_t>(300, 1000 - at)), &error))
        << error;
  }
  // Zero channels means the path still holds the text, which is not audio, although all 1000
  // frames have been written.
  EXPECT_EQ(se_host::AudioFileChannels(path), 0) << "the old file is replaced only on commit";
  ASSERT_TRUE(writer->Commit(&error)) << error;
  EXPECT_FALSE(writer->IsRf64());

  auto reader = se_host::AudioFileReader::Open(path, 1, &error);
  ASSERT_TRUE(reader) << error;
  EXPECT_EQ(reader->SampleRate(), 8000);
  EXPECT_EQ(reader->Frames(), 1000u);
  // The -1 filler shows that the silence past the end is written by Read, not left over from the
  // buffer. In blocks of 7, the read at 994 straddles the end: six samples of the ramp, then one
  // zero.
  std::vector<float> back(1100, -1.0f);
  for (std::size_t at = 0; at < back.size(); at += 7) {
    ASSERT_TRUE(reader->Read(back.data() + at,
                             static_cast<uint32_t>(std::min<std::size_t>(7, back.size() - at)),
                             &error))
        << error;
  }
  EXPECT_EQ(std::vector<float>(back.begin(), back.begin() + 1000), ramp);
  EXPECT_EQ(std::vector<float>(back.begin() + 1000, back.end()), std::vector<float>(100, 0.0f))
      << "past its end a file reads silence";
}

TEST(AudioFile, PastFourGibibytesWavBecomesRf64AndAiffIsRefused) {
  const fs::path folder = Folder("large");
  std::string error;
  const uint64_t frames = (uint64_t{1} << 30) + 1;  // 4 GiB + 4 bytes of float samples
  auto writer = se_host::AudioFileWriter::Create((folder / "big.wav").string(), 44100,
                                                 se_host::SampleFormat::kFloat, frames, &error);
  ASSERT_TRUE(writer) << error;
  // The choice of RF64 follows from the promised length alone, as nothing has been written yet.
  EXPECT_TRUE(writer->IsRf64());
  const std::vector<float> ramp = Ramp(64);
  ASSERT_TRUE(writer->Write(ramp.data(), 64, &error)) << error;
  // A file may be committed with fewer frames than promised, here 64; a stream may not, as the
  // next test shows.
  ASSERT_TRUE(writer->Commit(&error)) << error;
  // libsndfile wants the format field zero when it opens a file for reading, hence the braces.
  SF_INFO info{};
  SNDFILE* file = sf_open((folder / "big.wav").string().c_str(), SFM_READ, &info);
  ASSERT_TRUE(file);
  EXPECT_EQ(info.format & SF_FORMAT_TYPEMASK, SF_FORMAT_RF64);
  EXPECT_EQ(info.frames, 64);
  sf_close(file);

  // Two bytes a sample make 2^31 + 2 bytes, about half the limit.
  EXPECT_TRUE(se_host::AudioFileWriter::Create((folder / "small.wav").string(), 44100,
                                               se_host::SampleFormat::kPcm16, frames, &error))
      << "pcm16 samples of that many frames fit in 4 GiB";
  EXPECT_FALSE(se_host::AudioFileWriter::Create((folder / "big.aiff").string(), 44100,
                                                se_host::SampleFormat::kFloat, frames, &error));
  EXPECT_NE(error.find("pass the 4 GiB this file type can hold; end the name in .wav"),
            std::string::npos)
      << error;
}

// A stream states its length ahead, so a writer must give exactly that many frames; past
// 4 GiB of samples its header is RF64's, which libsndfile reads (here cut short after the
// samples written).
TEST(AudioFile, AStreamIsAWavOfTheLengthItPromised) {
  const fs::path folder = Folder("stream");
  std::string error;
  const std::vector<float> ramp = Ramp(64);
  std::ostringstream short_stream;
  auto writer = se_host::AudioFileWriter::CreateStream(short_stream, "-o Out=-", 8000,
                                                       se_host::SampleFormat::kPcm16, 65, &error);
  ASSERT_TRUE(writer) << error;
  ASSERT_TRUE(writer->Write(ramp.data(), 64, &error)) << error;
  // One frame short of the 65 promised, so the commit must fail.
  EXPECT_FALSE(writer->Commit(&error));
  EXPECT_EQ(error, "-o Out=-: 64 frames were written where 65 were promised");

  const uint64_t frames = (uint64_t{1} << 30) + 1;  // 4 GiB + 4 bytes of float samples
  std::ostringstream long_stream;
  writer = se_host::AudioFileWriter::CreateStream(long_stream, "-o Out=-", 44100,
                                                  se_host::SampleFormat::kFloat, frames, &error);
  ASSERT_TRUE(writer) << error;
  EXPECT_TRUE(writer->IsRf64());
  ASSERT_TRUE(writer->Write(ramp.data(), 64, &error)) << error;
  // Fails for the same reason, but the header and the 64 frames are already in the stream and can
  // be examined.
  EXPECT_FALSE(writer->Commit(&error));
  const std::string path = (folder / "cut.wav").string();
  // Binary mode keeps Windows from expanding newline bytes within the samples. The temporary
  // closes here, before sf_open reads the file.
  std::ofstream(path, std::ios::binary) << long_stream.str();
  SF_INFO info{};
  SNDFILE* file = sf_open(path.c_str(), SFM_READ, &info);
  ASSERT_TRUE(file) << sf_strerror(nullptr);
  EXPECT_EQ(info.format, SF_FORMAT_RF64 | SF_FORMAT_FLOAT);
  EXPECT_EQ(info.samplerate, 44100);
  std::vector<float> back(64);
  EXPECT_EQ(sf_readf_float(file, back.data(), 64), 64);
  EXPECT_EQ(back, ramp);
  sf_close(file);
}

TEST(AudioFile, ReadersRefuseFoldersAndMissingChannels) {
  const fs::path folder = Folder("refusals");
  std::string error;
  EXPECT_FALSE(se_host::AudioFileReader::Open(folder.string(), 1, &error));
  EXPECT_NE(error.find("is a folder"), std::string::npos) << error;
  const std::string path = (folder / "one.wav").string();
  auto writer =
      se_host::AudioFileWriter::Create(path, 8000, se_host::SampleFormat::kPcm16, 1, &error);
  // Committed with no frames written, since only the channel count matters below. The && keeps a
  // null writer from being dereferenced.
  ASSERT_TRUE(writer && writer->Commit(&error)) << error;
  // Channels count from 1, so 2 is the first one a mono file lacks.
  EXPECT_FALSE(se_host::AudioFileReader::Open(path, 2, &error));
  EXPECT_NE(error.find("has 1 channel, so there is no channel 2"), std::string::npos) << error;
}

}  // namespace
