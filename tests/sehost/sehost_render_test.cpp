// `sehost render`, run as a user runs it: the files it writes, read back bit for bit, the
// reports it prints, and its refusals.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#if !defined(_WIN32)
#include <sys/stat.h>
#endif
#include <fstream>
#include <nlohmann/json.hpp>
#include <sstream>
#include <string>
#include <vector>

#include "audio_file_support.h"
#include "command_runner.h"

namespace {

using se_test::Bits;
using se_test::CommandResult;
using se_test::FromBits;
using se_test::ReadWav;
using se_test::RunSehost;
using se_test::WriteWav;

// Checks the `render` command by running it on small plug-ins and reading back what it leaves:
// sound files, the printed report table, report files and pictures. The fixture gives each test a
// folder; Render expects success and Written reads a mono float WAV back, while refusals call
// RunSehost or the shell directly. GateOn and AwkwardSignal model the inputs independently of
// sehost, so expected output is computed here and not copied from a run. Where the exact value
// matters, samples are compared through Bits, since as floats -0 equals 0 and a NaN differs from
// itself.
const std::string kTovrin = SE_TOVRIN_PATH;
const std::string kKettra = SE_KETTRA_PATH;
const std::string kReporting = SE_REPORTING_PLUGIN_PATH;

// Fixture that ties a test to one scratch folder. SetUp must have run before Path, Written or
// WriteText is used, since they all build their paths on m_dir.
class SehostRender : public ::testing::Test {
 protected:
  void SetUp() override {
    // Named after the running test, so that tests can reuse names such as out.wav without meeting
    // each other's files.
    m_dir = se_test::ScratchFolder(::testing::UnitTest::GetInstance()->current_test_info()->name());
  }
  std::string Path(const std::string& name) const { return m_dir + "/" + name; }

  // Runs sehost render and asserts success.
  CommandResult Render(const std::vector<std::string>& args) const {
    std::vector<std::string> full = {"render"};
    full.insert(full.end(), args.begin(), args.end());
    CommandResult result = RunSehost(full);
    // A non-fatal check: googletest's fatal assertions work only in functions that return void,
    // and this one returns the result. A test therefore goes on after a failed render, and its
    // later checks may fail as a consequence.
    EXPECT_EQ(result.exit_status, 0) << result.err;
    return result;
  }

  // The samples of a mono file sehost wrote; fails the test when unreadable.
  std::vector<float> Written(const std::string& name, int expected_rate = 44100) const {
    // Expects the output format used when --format is absent, a float WAV. Tests that choose
    // another format read the file with ReadWav instead.
    const se_test::WavContents wav = ReadWav(Path(name));
    EXPECT_TRUE(wav.ok) << name;
    EXPECT_EQ(wav.info.channels, 1) << name;
    EXPECT_EQ(wav.info.samplerate, expected_rate) << name;
    EXPECT_EQ(wav.info.format, SF_FORMAT_WAV | SF_FORMAT_FLOAT) << name;
    return wav.samples;
  }

  void WriteText(const std::string& name, const std::string& text) const {
    // Binary mode keeps line ends as written on every platform, which matters to the test that
    // mixes CR LF and LF. The temporary stream closes the file before the statement ends.
    std::ofstream(Path(name), std::ios::binary) << text;
  }

  // Some tests also use it directly, to spell a path in a roundabout way.
  std::string m_dir;
};

// Whether the gate gate:RUNS holds a non-zero sample at `n`.
bool GateOn(const std::vector<uint32_t>& runs, std::size_t n) {
  // The runs are 32-bit but summed in 64 bits, so the period does not wrap. At least one run must
  // be non-zero, or the remainder below would divide by zero.
  uint64_t period = 0;
  for (uint32_t run : runs) period += run;
  // Reduces n to its place in the period, then walks the runs, of which the even-numbered are on.
  // With {3, 5} the period is 8: sample 10 is at 2, inside run 0, so on; sample 12 is at 4, which
  // leaves 1 in run 1, so off.
  uint64_t at = n % period;
  for (std::size_t i = 0; i < runs.size(); ++i) {
    // A run of length 0 never satisfies this and is stepped over, joining its neighbours. In {1,
    // 1, 4, 2, 0, 9}, position 8 passes the empty fifth run and lands in the sixth, so the 2 and
    // the 9 form one stretch of 11 off samples.
    if (at < runs[i]) return i % 2 == 0;
    at -= runs[i];
  }
  // Not reached for a non-zero period, because `at` starts below the sum of the runs.
  return false;
}

// Input2 of the gate test: ordinary samples and the bit patterns a gate must pass unchanged.
std::vector<float> AwkwardSignal(std::size_t frames) {
  // Values that arithmetic or a careless copy could alter, among them negative zero, the
  // infinities and the largest finite float.
  const uint32_t kPatterns[] = {0x80000000, 0x00000001, 0x80000001, 0x7f800000,
                                0xff800000, 0x7fc00000, 0x7f7fffff, 0x00000000};
  std::vector<float> samples(frames);
  for (std::size_t n = 0; n < frames; ++n) {
    // Every third sample takes the next pattern, so the eight repeat every 24 samples: sample 9
    // gets kPatterns[3]. The samples between follow a slow ramp, sample 10 being -0.49, so a shift
    // by one sample would show too.
    samples[n] =
        n % 3 == 0 ? FromBits(kPatterns[(n / 3) % 8]) : 0.001f * static_cast<float>(n) - 0.5f;
  }
  return samples;
}

// The report rows of the printed table: clock, pin name, report, value.
std::vector<std::vector<std::string>> ReportRows(const std::string& out) {
  // Scans for the table's title line, then collects rows until the table ends. It returns no rows
  // when no table was printed, and callers use that to tell that a report file replaced it.
  std::vector<std::vector<std::string>> rows;
  std::istringstream lines(out);
  std::string line;
  bool in_table = false;
  while (std::getline(lines, line)) {
    std::istringstream words(line);
    std::vector<std::string> fields;
    for (std::string word; words >> word;) fields.push_back(word);
    if (!in_table) {
      // Recognised by its first and last titles and its six words; whatever was printed before it
      // is skipped.
      in_table = fields.size() == 6 && fields[0] == "clock" && fields[5] == "value";
      continue;
    }
    // A blank line or any other line that is not six words closes the table. A field must
    // therefore be free of spaces, as changed_once is.
    if (fields.size() != 6) break;
    // The second and third columns are left out, so they are not checked by the tests that use
    // these rows.
    rows.push_back({fields[0], fields[3], fields[4], fields[5]});
  }
  return rows;
}

TEST_F(SehostRender, TovrinGatesInput2ByInput1BitForBit) {
  const std::size_t kFrames = 1000;
  const std::vector<float> input2 = AwkwardSignal(kFrames);
  // No --frames is given below, so this file also sets the length of the render.
  ASSERT_TRUE(WriteWav(Path("input2.wav"), input2, 44100));
  const struct {
    const char* wave;
    // The same run lengths as in the text of the wave, for GateOn; the two must be kept in step.
    // The cases include a run of zero length inside the list, and a gate that never closes because
    // its off run is 0.
    std::vector<uint32_t> runs;
    uint32_t on_bits;  // the gate's non-zero level; a zero level never opens the gate
  } cases[] = {
      {"gate:3,5", {3, 5}, 0x3f800000},
      {"gate:1,1,4,2,0,9:0.25", {1, 1, 4, 2, 0, 9}, 0x3e800000},
      {"gate:7,1:-0", {7, 1}, 0x80000000},
      {"gate:300,0", {300, 0}, 0x3f800000},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.wave);
    // An input pin can be named with -o as well. gate.wav thus records what the host fed to
    // Input1, which lets a wrong generator be told from a wrong plug-in.
    Render({kTovrin, "-i", std::string("Input1=gen:") + c.wave, "-i",
            "Input2=" + Path("input2.wav"), "-o", "Output=" + Path("out.wav"), "-o",
            "Input1=" + Path("gate.wav")});
    const std::vector<uint32_t> out = Bits(Written("out.wav"));
    const std::vector<uint32_t> gate = Bits(Written("gate.wav"));
    ASSERT_EQ(out.size(), kFrames) << "the render is as long as the input file";
    ASSERT_EQ(gate.size(), kFrames);
    const std::vector<uint32_t> in2 = Bits(input2);
    for (std::size_t n = 0; n < kFrames; ++n) {
      const bool on = GateOn(c.runs, n);
      ASSERT_EQ(gate[n], on ? c.on_bits : 0u) << "gate sample " << n;
      // Negative zero has non-zero bits but compares equal to zero, so that gate stays shut even
      // in its on runs.
      const bool open = on && c.on_bits != 0x80000000;
      // A closed gate must give +0 exactly, and an open one the input's own bits, NaN included.
      ASSERT_EQ(out[n], open ? in2[n] : 0u) << "sample " << n;
    }
  }
}

TEST_F(SehostRender, SolvaneLeavesTheOutputAsTheHostClearedIt) {
  Render({kKettra, "-i", "Input=gen:noise:0.8", "-o", "Output=" + Path("out.wav"), "--frames",
          "3000", "--block", "100"});
  // The input is noise, so a sample passed through would show as non-zero bits. Comparing bits
  // also rules out -0.
  const std::vector<uint32_t> out = Bits(Written("out.wav"));
  EXPECT_EQ(out, std::vector<uint32_t>(3000, 0u));
}

// Every way of cutting the render into blocks gives the same bits and the same reports.
TEST_F(SehostRender, OutputAndReportsDoNotDependOnTheBlockSplit) {
  // Clocks 255 and 256 lie on the two sides of a 256-sample boundary, and two events share clock
  // 17. One line gives its pin by index and another its status by number, so those spellings are
  // covered as well.
  WriteText("events.txt",
            "# clock pin status\n"
            "17 Input2 static\n"
            "17 Input1 streaming\n"
            "255 Input1 static\n"
            "256 0 streaming\n"
            "4000 Input2 2\n");
  // A file, not noise: the seed also draws the noise, and here only the split may change.
  ASSERT_TRUE(WriteWav(Path("input2.wav"), AwkwardSignal(5000), 44100));
  // The first, empty entry gives the reference for the rest. The others run from one sample per
  // block to 4096, where 5000 frames leave a second block of 904, and add random lengths and
  // starts that are not aligned to a block.
  const std::vector<std::vector<std::string>> splits = {
      {},
      {"--block", "1"},
      {"--block", "4096"},
      {"--split", "random", "--seed", "7"},
      {"--split", "random", "--block", "3", "--seed", "99"},
      {"--offset", "13"},
      {"--offset", "300", "--split", "random", "--block", "64"},
  };
  struct Plugin {
    std::string path;
    std::vector<std::string> inputs;
  };
  const Plugin plugins[] = {
      {kTovrin, {"-i", "Input1=gen:gate:100,37,3,1", "-i", "Input2=" + Path("input2.wav")}},
      {kKettra, {"-i", "Input=gen:gate:5,250"}},
  };
  for (const Plugin& plugin : plugins) {
    SCOPED_TRACE(plugin.path);
    // Declared inside the loop over plug-ins, so that each plug-in is compared with its own first
    // run.
    std::vector<uint32_t> reference;
    std::vector<std::vector<std::string>> reference_reports;
    for (const std::vector<std::string>& split : splits) {
      // Every split that is not empty has at least an option and its value, so both indexes exist.
      SCOPED_TRACE(split.empty() ? "default" : split[0] + " " + split[1]);
      std::vector<std::string> args = {plugin.path, "--frames", "5000", "-o",
                                       "Output=" + Path("out.wav")};
      args.insert(args.end(), plugin.inputs.begin(), plugin.inputs.end());
      args.insert(args.end(), split.begin(), split.end());
      // The events name Input1 and Input2, which belong to this plug-in; the other is fed through
      // a pin called Input.
      if (plugin.path == kTovrin) args.insert(args.end(), {"--events", Path("events.txt")});
      const CommandResult result = Render(args);
      const std::vector<uint32_t> out = Bits(Written("out.wav"));
      const std::vector<std::vector<std::string>> reports = ReportRows(result.out);
      // Also guarantees that the reference is not empty once stored, which the test below relies
      // on to recognise the first run.
      ASSERT_EQ(out.size(), 5000u);
      if (reference.empty()) {
        reference = out;
        reference_reports = reports;
        // Without a report in the reference, equal reports would prove nothing.
        ASSERT_FALSE(reports.empty()) << result.out;
      } else {
        EXPECT_EQ(out, reference);
        EXPECT_EQ(reports, reference_reports) << result.out;
      }
    }
  }
}

// Changes take effect at their exact samples: each report is stamped there and reflects the
// input's sample at that clock.
TEST_F(SehostRender, EventsArriveAtTheirExactSamples) {
  // The gate is on for samples 0-9, 20-29, ...: a static input reads its sample at the clock.
  // The file begins as some editors write it: a byte order mark, and CR LF line ends.
  WriteText("events.txt",
            "\xEF\xBB\xBF"
            "37 Input static      # sample 37 is 0: the output changes once\r\n"
            "\r\n"
            "40\tInput\tstatic    # sample 40 is 1: static\n"
            "41 0 changed_once 7\n"
            "1023 Input streaming\n");
  // A length of 41 puts the event at 40 on the last sample of one block and the event at 41 on the
  // first of the next; a length of 1 gives every event a block of its own.
  for (const char* block : {"256", "1", "41"}) {
    SCOPED_TRACE(block);
    const CommandResult result = Render({kKettra, "-i", "Input=gen:gate:10,10", "--frames", "2048",
                                         "--block", block, "--events", Path("events.txt")});
    // The first row needs no event: it is the status at the start. Sample 37 lies in the off
    // stretch 30 to 39 and sample 40 opens the next on stretch, hence changed_once and then
    // static. The event at 41 reaches the same pin by its index 0.
    const std::vector<std::vector<std::string>> expected = {
        {"0", "Output", "status", "streaming"},    {"37", "Output", "status", "changed_once"},
        {"40", "Output", "status", "static"},      {"41", "Output", "status", "changed_once"},
        {"1023", "Output", "status", "streaming"},
    };
    EXPECT_EQ(ReportRows(result.out), expected) << result.out;
  }
}

// Transmit and value reports are kept as well, and pins of other types are left unbound: only
// the audio pins get buffers. A value report carries no clock: it is shown with its block's.
TEST_F(SehostRender, KeepsTransmitAndValueReports) {
  WriteText("events.txt",
            "10 Level static 21\n"
            "300 Kept static 5\n"
            "300 Audio streaming\n");
  // The clock shown with ~ is the first sample of the block that holds the event at 300: 256 for
  // blocks of 256, 300 for blocks of 1, and 294 = 42 * 7 for blocks of 7.
  const struct {
    const char* block;
    const char* value_clock;
  } cases[] = {{"256", "~256"}, {"1", "~300"}, {"7", "~294"}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.block);
    const CommandResult result =
        Render({kReporting, "-i", "Audio=gen:const:0.25", "-o", "Out=" + Path("out.wav"),
                "--events", Path("events.txt"), "--frames", "1000", "--block", c.block});
    // The transmitted 42 is twice the 21 sent to Level. The value row stands before the status row
    // of the same clock, following the order of the two events in the file.
    const std::vector<std::vector<std::string>> expected = {
        {"0", "Out", "status", "10"},  // Audio's status at clock 0: static, for a constant
        {"10", "Out", "transmit", "42"},
        {c.value_clock, "Kept", "value", "5"},
        {"300", "Out", "status", "12"},
    };
    EXPECT_EQ(ReportRows(result.out), expected) << result.out;
    // The constant 0.25 comes out as 0.5 over the whole render, undisturbed by the events.
    EXPECT_EQ(Written("out.wav"), std::vector<float>(1000, 0.5f));
  }
}

// Messages reach the module at their clocks, a resume moves the host's clock for the reports
// and stamps after it, and a float goes to a 32-bit word pin as its bits, whatever the blocks.
TEST_F(SehostRender, SendsMessagesResumesAndFloatValues) {
  WriteText("events.txt",
            "10 message 5 0\n"
            "20 resume 1000\n"
            "30 Level static 4\n"
            "40 Level static 0x20\n"
            "50 Level static 0.5  # 0x3f000000: transmitted doubled as an integer\n");
  // With blocks of 7, none of the event clocks falls on the start of a block, unlike a grid chosen
  // to suit them.
  for (const char* block : {"256", "7"}) {
    SCOPED_TRACE(block);
    const CommandResult result = Render({kReporting, "-i", "Audio=gen:const:0.25", "--events",
                                         Path("events.txt"), "--frames", "100", "--block", block});
    // The events file counts samples of the render, while reports carry the host's clock. After
    // the resume at sample 20 sets that clock to 1000, sample 30 is stamped 1000 + (30 - 20) =
    // 1010, and the next two follow at 1020 and 1030. The values are doubled on the way: 4 gives
    // 8, and 0x20, which is 32, gives 64.
    const std::vector<std::vector<std::string>> expected = {
        {"0", "Out", "status", "10"},
        {"10", "Out", "transmit", "1005"},
        {"1010", "Out", "transmit", "8"},
        {"1020", "Out", "transmit", "64"},
        {"1030", "Out", "transmit", std::to_string(2 * 0x3f000000)},
    };
    EXPECT_EQ(ReportRows(result.out), expected) << result.out;
  }
}

// The report files hold what the table shows.
TEST_F(SehostRender, WritesTheReportsAsCsvAndJson) {
  WriteText("events.txt", "10 Level static 21\n300 Kept static 5\n300 Audio streaming\n");
  // At 1000 Hz a clock turns into seconds by moving the decimal point, so 10 is 0.01 and 300 is
  // 0.3, free of long fractions in the expected text.
  const std::vector<std::string> args = {
      kReporting, "-i",  "Audio=gen:const:0.25", "--events", Path("events.txt"), "--frames", "1000",
      "--rate",   "1000"};
  // One run per format, with the same arguments otherwise, so both files describe the same four
  // reports.
  std::vector<std::string> csv_args = args, json_args = args;
  csv_args.insert(csv_args.end(), {"--status", Path("reports.csv")});
  json_args.insert(json_args.end(), {"--status", Path("reports.json")});
  const CommandResult csv_run = Render(csv_args);
  EXPECT_TRUE(ReportRows(csv_run.out).empty()) << "the file replaces the table";
  EXPECT_NE(csv_run.out.find("Wrote 4 reports to " + Path("reports.csv")), std::string::npos)
      << csv_run.out;
  // The whole file is compared, its final line end included. The value report has no clock, so its
  // first two fields stay empty, and the transmit and value rows have no status.
  EXPECT_EQ(se_test::ReadWholeFile(Path("reports.csv")),
            "clock,seconds,pin,name,report,value,status\n"
            "0,0.0,3,Out,status,10,10\n"
            "10,0.01,3,Out,transmit,42,\n"
            ",,1,Kept,value,5,\n"
            "300,0.3,3,Out,status,12,12\n");

  Render(json_args);
  // Parsed and not compared as text, so key order and spacing in the file do not matter.
  const nlohmann::json document =
      nlohmann::json::parse(se_test::ReadWholeFile(Path("reports.json")));
  EXPECT_EQ(document["sample_rate"], 1000);
  EXPECT_EQ(document["frames"], 1000);
  // Where the CSV leaves the clock blank, the JSON has null and adds block_start, the first sample
  // of the block holding clock 300. That entry has no seconds, and only status reports carry a
  // status text.
  const nlohmann::json expected = nlohmann::json::parse(R"([
    {"clock": 0, "seconds": 0.0, "pin": 3, "name": "Out", "report": "status", "value": 10,
     "status": "10"},
    {"clock": 10, "seconds": 0.01, "pin": 3, "name": "Out", "report": "transmit", "value": 42},
    {"clock": null, "block_start": 256, "pin": 1, "name": "Kept", "report": "value", "value": 5},
    {"clock": 300, "seconds": 0.3, "pin": 3, "name": "Out", "report": "status", "value": 12,
     "status": "12"}])");
  EXPECT_EQ(document["reports"], expected) << document.dump(2);
}

// The picture has a lane per audio pin, a bar per status held, the time axis and the legend.
TEST_F(SehostRender, DrawsThePicture) {
  WriteText("events.txt", "37 Input static\n40 Input static\n1000 Input streaming\n");
  Render({kKettra, "-i", "Input=gen:gate:10,10", "--frames", "2000", "--events", Path("events.txt"),
          "-o", "Output=" + Path("out.wav"), "--plot", Path("render.svg")});
  const std::string svg = se_test::ReadWholeFile(Path("render.svg"));
  ASSERT_EQ(svg.rfind("<svg xmlns=\"http://www.w3.org/2000/svg\"", 0), 0u) << svg.substr(0, 200);
  EXPECT_EQ(svg.substr(svg.size() - 7), "</svg>\n");
  for (const std::string& text :
       {std::string("Zintar Solvane - 2000 frames at 44100 Hz"), std::string(">Input<"),
        std::string(">gen:gate:10,10<"), std::string(">Output<"), "written to " + Path("out.wav"),
        std::string(">samples<"), std::string(">1000<"), std::string(">streaming<"),
        std::string(">changed once<"), std::string(">±1<")}) {
    EXPECT_NE(svg.find(text), std::string::npos) << text;
  }
  // Each status held gets a bar named by its span; a status replaced at its own clock none. The
  // statuses told to the input come first, beside what the module made of them.
  std::vector<std::string> bars;
  for (std::size_t at = svg.find("<title>"); at != std::string::npos;
       at = svg.find("<title>", at + 1)) {
    bars.push_back(svg.substr(at + 7, svg.find("</title>", at) - at - 7));
  }
  const std::vector<std::string> expected = {
      "Input told streaming from sample 0 to 36", "Input told static from sample 37 to 39",
      "Input told static from sample 40 to 999",  "Input told streaming from sample 1000 to 1999",
      "Output: streaming from sample 0 to 36",    "Output: changed_once from sample 37 to 39",
      "Output: static from sample 40 to 999",     "Output: streaming from sample 1000 to 1999",
  };
  EXPECT_EQ(bars, expected);
  EXPECT_EQ(svg.find("non-finite"), std::string::npos);
}

TEST_F(SehostRender, GeneratorsGiveTheirSignals) {
  const std::size_t kFrames = 4410;
  // Writes the input pin itself to a file, so the samples are those of the generator, whatever the
  // plug-in does with them.
  auto generated = [&](const std::string& wave, const std::string& seed) {
    Render({kKettra, "-i", "Input=gen:" + wave, "-o", "Input=" + Path("in.wav"), "--frames",
            std::to_string(kFrames), "--seed", seed});
    return Written("in.wav");
  };
  EXPECT_EQ(Bits(generated("silence", "1")), std::vector<uint32_t>(kFrames, 0u));
  EXPECT_EQ(Bits(generated("const:0.5", "1")), std::vector<uint32_t>(kFrames, 0x3f000000u));
  // Only the bits show whether the sign of -0 survived the parsing; as a float it would equal
  // silence.
  EXPECT_EQ(Bits(generated("const:-0", "1")), std::vector<uint32_t>(kFrames, 0x80000000u));
  // The largest float is still a float, and an infinity asked for by name is one.
  EXPECT_EQ(Bits(generated("const:3.4028235e38", "1")),
            std::vector<uint32_t>(kFrames, 0x7f7fffffu));
  EXPECT_EQ(Bits(generated("const:-inf", "1")), std::vector<uint32_t>(kFrames, 0xff800000u));

  const std::vector<float> sine = generated("sine:441:0.25", "1");
  // Fatal, because the loop indexes up to kFrames.
  ASSERT_EQ(sine.size(), kFrames);
  for (std::size_t n = 0; n < kFrames; ++n) {
    // 441 Hz at 44100 Hz: one cycle every 100 samples.
    ASSERT_NEAR(sine[n],
                0.25 * std::sin(2 * 3.14159265358979323846 * static_cast<double>(n % 100) / 100),
                1e-7)
        << n;
  }

  // The amplitude bounds a half-open range: -0.5 may occur, 0.5 may not, as the two checks in the
  // loop have it.
  const std::vector<float> noise = generated("noise:0.5", "3");
  ASSERT_EQ(noise.size(), kFrames);
  // Summed in double, so that rounding over the 4410 samples stays far below the tolerances.
  double sum = 0, squares = 0;
  for (float sample : noise) {
    ASSERT_GE(sample, -0.5f);
    ASSERT_LT(sample, 0.5f);
    sum += sample;
    squares += static_cast<double>(sample) * sample;
  }
  // Uniform on [-0.5, 0.5): mean 0, mean square 1/12.
  EXPECT_NEAR(sum / kFrames, 0.0, 0.02);
  // For an amplitude a the mean square is a * a / 3, here 0.25 / 3 = 1/12. The mean of 4410 such
  // samples has a spread of about 0.004, so 0.02 is a wide margin, and the fixed seed makes the
  // outcome the same on each run.
  EXPECT_NEAR(squares / kFrames, 1.0 / 12, 0.01);
  EXPECT_EQ(generated("noise:0.5", "3"), noise) << "a seed gives the same noise";
  EXPECT_NE(generated("noise:0.5", "4"), noise) << "another seed gives other noise";
}

TEST_F(SehostRender, RateAndLengthDefaults) {
  // The files differ in both rate and length, so the cases can tell which file decided which.
  ASSERT_TRUE(WriteWav(Path("short48k.wav"), std::vector<float>(300, 0.25f), 48000));
  ASSERT_TRUE(WriteWav(Path("long22k.wav"), std::vector<float>(700, 0.5f), 22050));
  // Without files the length is one second at whatever rate is set, so --rate 8000 gives 8000
  // frames, and half a second at 1000 Hz gives 500. With files the longest one sets the length in
  // frames: 700 stays 700 even at 96000 Hz, since nothing is resampled.
  const struct {
    std::vector<std::string> args;
    int rate;
    std::size_t frames;
  } cases[] = {
      {{}, 44100, 44100},  // one second at 44100 Hz
      {{"--rate", "8000"}, 8000, 8000},
      {{"--seconds", "0.5", "--rate", "1000"}, 1000, 500},
      {{"--frames", "10"}, 44100, 10},
      {{"-i", "Input1=" + Path("short48k.wav"), "-i", "Input2=" + Path("long22k.wav")}, 48000, 700},
      {{"-i", "Input2=" + Path("long22k.wav"), "--rate", "96000"}, 96000, 700},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(::testing::PrintToString(c.args));
    // Records an input pin, so the same output option serves the cases that feed a file and those
    // that feed nothing.
    std::vector<std::string> args = {kTovrin, "-o", "Input2=" + Path("in2.wav")};
    args.insert(args.end(), c.args.begin(), c.args.end());
    Render(args);
    EXPECT_EQ(Written("in2.wav", c.rate).size(), c.frames);
  }
}

TEST_F(SehostRender, ReadsTheChosenChannelAndWritesTheChosenFormat) {
  // Three channels: 0.125, 0.25, 0.375 in every frame; a short file continues with silence.
  std::vector<float> frames;
  // The three channels are interleaved, one triple per frame, which makes 150 values for 50
  // frames.
  for (int n = 0; n < 50; ++n) frames.insert(frames.end(), {0.125f, 0.25f, 0.375f});
  ASSERT_TRUE(WriteWav(Path("three.wav"), frames, 44100, 3));
  // A name without a suffix reads channel 1; ":2" and ":3" count from 1.
  const struct {
    std::string source;
    float expected;
  } channels[] = {{Path("three.wav"), 0.125f},
                  {Path("three.wav") + ":2", 0.25f},
                  {Path("three.wav") + ":3", 0.375f}};
  for (const auto& c : channels) {
    SCOPED_TRACE(c.source);
    const CommandResult result =
        Render({kTovrin, "-i", "Input1=gen:const:1", "-i", "Input2=" + c.source, "-o",
                "Output=" + Path("out.wav"), "--frames", "60"});
    std::vector<float> expected(60, 0.0f);
    // The file covers 50 of the 60 frames, so the last 10 keep the zeros set above.
    std::fill(expected.begin(), expected.begin() + 50, c.expected);
    EXPECT_EQ(Written("out.wav"), expected);
  }

  // 1.5 is beyond full scale: PCM clips it to the largest code, read back as just below 1.
  const struct {
    const char* format;
    const char* name;
    int container_and_subtype;
    float read_back;
  } formats[] = {
    {"pcm16", "out.wav", SF_FORMAT_WAV | SF_FORMAT_PCM_16, 32767.0f / 32768},
    {"pcm24", "out.aiff", SF_FORMAT_AIFF | SF_FORMAT_PCM_24, 8388607.0f / 8388608},
    {"double", "out.wav", SF_FORMAT_WAV | SF_FORMAT_DOUBLE, 1.5f},
  // The Windows build's libsndfile is built without the FLAC library.
#if !defined(_WIN32)
    {"pcm16", "out.flac", SF_FORMAT_FLAC | SF_FORMAT_PCM_16, 32767.0f / 32768},
#endif
  };
  for (const auto& f : formats) {
    SCOPED_TRACE(f.format);
    Render({kTovrin, "-i", "Input1=gen:const:1", "-i", "Input2=gen:const:1.5", "--frames", "20",
            "--format", f.format, "-o", std::string("Output=") + Path(f.name)});
    // Written insists on a float WAV, which none of these formats is, so the file is read
    // directly.
    const se_test::WavContents out = ReadWav(Path(f.name));
    ASSERT_TRUE(out.ok);
    EXPECT_EQ(out.info.format, f.container_and_subtype);
    // For pcm16 the largest code is 32767 and full scale 32768, which gives the value just below
    // 1; the double file has no such limit and returns 1.5 itself.
    EXPECT_EQ(out.samples, std::vector<float>(20, f.read_back));
  }
}

// Each -i and -o takes one value, so the plug-in may follow them; a second value is refused.
TEST_F(SehostRender, OptionsMayComeBeforeThePlugin) {
  Render({"-i", "Input1=gen:const:1", "-i", "Input2=gen:const:0.5", "-o",
          "Output=" + Path("out.wav"), kTovrin, "--frames", "8"});
  // The gate is held open by the 1 on Input1, so the 0.5 on Input2 shows that both options before
  // the plug-in took effect.
  EXPECT_EQ(Written("out.wav"), std::vector<float>(8, 0.5f));
  // Started without Render, since this run has to fail.
  const CommandResult two =
      RunSehost({"render", kTovrin, "-i", "Input1=gen:silence", "Input2=gen:silence"});
  EXPECT_EQ(two.exit_status, 2);
  EXPECT_NE(two.err.find("Input2=gen:silence"), std::string::npos) << two.err;
}

// What the render does on its own account is said on stderr, and the render goes on.
TEST_F(SehostRender, SaysOnStderrWhatItAssumed) {
  // 20 samples in two channels are 10 frames, enough for the 8 rendered, so this file draws no
  // message about being short.
  ASSERT_TRUE(WriteWav(Path("stereo48k.wav"), std::vector<float>(20, 0.5f), 48000, 2));
  // 5 frames against 8 leave the 3 silent ones named in the expected message.
  ASSERT_TRUE(WriteWav(Path("short.wav"), std::vector<float>(5, 0.5f), 44100));
  WriteText("late.txt",
            "3 Input1 static\n# the render has 8 samples: 0 to 7\n8 Input1 streaming\n");
  const struct {
    std::vector<std::string> args;
    std::vector<std::string> said;
    // Texts that must be absent. They keep a message from appearing where nothing had to be
    // assumed, as for an input that was given a signal.
    std::vector<std::string> not_said;
  } cases[] = {
      {{"-i", "Input1=gen:const:1"},
       {"input Input2 is given nothing and reads silence"},
       {"Input1 is given nothing"}},
      {{"-i", "Input1=gen:const:1", "-i", "Input2=" + Path("stereo48k.wav"), "--rate", "44100"},
       {"stereo48k.wav is at 48000 Hz and the render at 44100 Hz", "has 2 channels",
        "reads channel 1"},
       {"reads silence", "holds"}},
      {{"-i", "Input1=gen:const:1", "-i", "Input2=" + Path("short.wav")},
       {"short.wav holds 5 frames; the last 3 of the render's 8 read silence"},
       {"reads silence"}},
      {{"-i", "Input1=gen:const:1", "-i", "Input2=gen:const:1", "--events", Path("late.txt")},
       {"late.txt line 3: clock 8 lies past the render's last sample (7); it is not sent"},
       {"line 1"}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(::testing::PrintToString(c.args));
    std::vector<std::string> args = {kTovrin, "--frames", "8"};
    args.insert(args.end(), c.args.begin(), c.args.end());
    // Render also checks for exit status 0: these are notices, not refusals.
    const CommandResult result = Render(args);
    for (const std::string& text : c.said) {
      EXPECT_NE(result.err.find(text), std::string::npos) << text << "\n" << result.err;
    }
    for (const std::string& text : c.not_said) {
      EXPECT_EQ(result.err.find(text), std::string::npos) << text << "\n" << result.err;
    }
  }
}

TEST_F(SehostRender, RefusalsNameTheFaultAndExitWithTheirStatus) {
  ASSERT_TRUE(WriteWav(Path("mono.wav"), std::vector<float>(10, 0.5f), 44100));
  WriteText("not_audio.wav", "this is text, not audio\n");
  WriteText("bad_events.txt", "0 Input1 static\n# fine so far\n12 Input1 sideways\n");
  // Well-formed, but it sends a status to an output pin, so it can only be refused once the
  // plug-in's pins are known.
  WriteText("output_events.txt", "5 Output static\n");
  const std::string broken = SE_BROKEN_PLUGIN_DIR;
#if defined(_WIN32)
  const std::string kSuffix = ".dll";
  // Its libsndfile is built without external libraries, FLAC's among them.
  const std::string kFlacFloat = "this sehost's libsndfile was built without this file type";
#else
  const std::string kSuffix = ".so";
  const std::string kFlacFloat =
      "this file type cannot hold float samples, only pcm16, pcm24; add --format pcm16";
#endif
  const struct {
    // Path("") is the folder followed by a slash, which is how one case names a directory as its
    // events file. The seed 18446744073709551616 is 2 to the 64th, one more than an unsigned
    // 64-bit number holds.
    std::vector<std::string> args;
    // Status 2 goes with faults in the arguments or in the events text, 1 with files or plug-ins
    // that cannot be read, loaded or written as asked. Channel 2 of a mono file gives 1, because
    // it depends on the file, while channel -1, which no file can have, gives 2.
    int status;
    // All of these must appear. Many name the remedy as well as the fault, such as the list of
    // pins that do exist.
    std::vector<std::string> messages;
  } cases[] = {
      {{kTovrin, "-i", "Nope=gen:silence"}, 2, {"no pin 'Nope'", "Input1", "Input2", "Output"}},
      {{kTovrin, "-o", "Nope=" + Path("x.wav")}, 2, {"no pin 'Nope'", "Input1"}},
      {{kTovrin, "-i", "Input1"}, 2, {"expected PIN=FILE[:N] or PIN=gen:SIGNAL"}},
      {{kTovrin, "-i", "Output=gen:silence"}, 2, {"'Output' is an output"}},
      {{kTovrin, "-i", "Input1=gen:wobble"}, 2, {"unknown signal 'wobble'"}},
      {{kTovrin, "-i", "Input1=gen:gate:3"}, 2, {"pairs"}},
      {{kTovrin, "-i", "Input1=gen:sine:-5"}, 2, {"frequency '-5'"}},
      // Beyond a float's range, whether a double holds it or not: refused, not made infinite.
      {{kTovrin, "-i", "Input2=gen:const:1e40"},
       2,
       {"-i Input2=gen:const:1e40: the value '1e40' lies outside the range a float holds",
        "3.40282347e+38"}},
      {{kTovrin, "-i", "Input2=gen:const:-1e400"}, 2, {"value '-1e400' lies outside"}},
      {{kTovrin, "-i", "Input2=gen:sine:100:3.5e38"}, 2, {"amplitude '3.5e38' lies outside"}},
      {{kTovrin, "-i", "Input2=gen:noise:1e39"}, 2, {"amplitude '1e39' lies outside"}},
      {{kTovrin, "-i", "Input2=gen:gate:1,1:-1e39"}, 2, {"level '-1e39' lies outside"}},
      {{kTovrin, "-i", "Input1=gen:silence", "-i", "Input1=gen:const:1"}, 2, {"already given"}},
      {{kTovrin, "-i", "Input1=" + Path("missing.wav")}, 1, {Path("missing.wav"), "System error"}},
      {{kTovrin, "-i", "Input1=" + Path("not_audio.wav")},
       1,
       {Path("not_audio.wav"), "cannot read"}},
      {{kTovrin, "-i", "Input1=" + Path("mono.wav") + ":2"}, 1, {"has 1 channel", "no channel 2"}},
      {{kTovrin, "-i", "Input1=" + Path("mono.wav") + ":-1"},
       2,
       {"channel -1 does not exist; channels count from 1, and " + Path("mono.wav") +
        " has 1 channel"}},
      {{kTovrin, "-i", "Input1=" + Path("mono.wav") + ":1.5"},
       1,
       {"If you meant a channel of " + Path("mono.wav") + ", write " + Path("mono.wav") +
        ":N with N a whole number: channels count from 1, and " + Path("mono.wav") +
        " has 1 channel"}},
      {{kTovrin, "--events", Path("bad_events.txt")}, 2, {"bad_events.txt line 3", "sideways"}},
      {{kTovrin, "--events", Path("output_events.txt")}, 2, {"line 1", "is an output"}},
      {{kTovrin, "--events", Path("missing.txt")},
       1,
       {"missing.txt: cannot read the file: No such file or directory"}},
      {{kTovrin, "--events", Path("")}, 1, {"is a directory"}},
      {{kTovrin, "-o", "Output=" + Path("out.xyz")}, 1, {"out.xyz", "cannot tell the file type"}},
      {{kTovrin, "-o", "Output=" + Path("no/such/dir.wav")},
       1,
       {"no/such/dir.wav", "cannot write"}},
      {{kTovrin, "--format", "float", "-o", "Output=" + Path("o.flac")},
       1,
       {"o.flac: " + kFlacFloat}},
      {{kReporting, "-i", "Level=gen:silence"}, 2, {"'Level' is not an audio pin", "Out"}},
      {{kTovrin, "--status", Path("reports.txt")}, 2, {"reports.txt", ".csv or .json"}},
      {{kTovrin, "--plot", Path("plot.png")}, 2, {"plot.png", ".svg"}},
      {{kTovrin, "--plot", Path("no/such/plot.svg")}, 1, {"no/such/plot.svg", "cannot write"}},
      {{kTovrin, "--block", "0"}, 2, {"--block"}},
      {{kTovrin, "--seed", "-1"}, 2, {"--seed", "whole number from 0"}},
      {{kTovrin, "--seed", "18446744073709551616"}, 2, {"--seed", "whole number from 0"}},
      {{kTovrin, "--seconds", "nan"}, 2, {"--seconds: must be a number of seconds above 0"}},
      {{kTovrin, "--seconds", "-1"}, 2, {"must be a number of seconds above 0, not '-1'"}},
      {{kTovrin, "--split", "sideways"}, 2, {"--split"}},
      {{kTovrin, "--frames", "5", "--seconds", "1"}, 2, {"excludes"}},
      {{kTovrin, "--format", "pcm8"}, 2, {"--format"}},
      {{broken + "/no_main" + kSuffix}, 1, {"no_main" + kSuffix, "does not export `main`"}},
      {{broken + "/missing" + kSuffix}, 1, {"missing" + kSuffix, "no such file"}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(::testing::PrintToString(c.args));
    std::vector<std::string> args = {"render"};
    args.insert(args.end(), c.args.begin(), c.args.end());
    const CommandResult result = RunSehost(args);
    EXPECT_EQ(result.exit_status, c.status) << result.err;
    // A refused render prints nothing to standard output, so a caller that pipes it receives no
    // partial report.
    EXPECT_EQ(result.out, "");
    for (const std::string& message : c.messages) {
      EXPECT_NE(result.err.find(message), std::string::npos) << message << "\n" << result.err;
    }
  }
}

// A long render's time axis ticks round times in h:mm:ss, their sample counts in thousands.
TEST_F(SehostRender, ALongRendersAxisReadsInHoursMinutesAndSeconds) {
  Render({kTovrin, "--rate", "8000", "--seconds", "5400", "--plot", Path("long.svg"), "--status",
          Path("long.csv")});
  const std::string svg = se_test::ReadWholeFile(Path("long.svg"));
  for (const char* label :
       {">0:00:00<", ">4,800k<", ">0:10:00<", ">1:30:00<", ">43,200k<", ">samples<"}) {
    EXPECT_NE(svg.find(label), std::string::npos) << label;
  }
}

// Pins other than audio get step lanes: the values the events file gave them beside the values
// the module sent, while the statuses told to each input stand beside those it reported.
TEST_F(SehostRender, DrawsValuePinsAsStepLanes) {
  WriteText("events.txt", "10 Level static 21\n300 Kept static 5\n400 Level static 0.5\n");
  Render({kReporting, "-i", "Audio=gen:const:0.25", "--events", Path("events.txt"), "--frames",
          "1000", "--plot", Path("values.svg")});
  const std::string svg = se_test::ReadWholeFile(Path("values.svg"));
  for (const char* text : {
           "<title>Level told 21 from sample 10 to 399</title>",
           "<title>Level told 0.5 (the float of the integer 1056964608, 0x3f000000) from sample "
           "400 to 999</title>",
           "<title>Kept told 5 from sample 300 to 999</title>",
           "<title>Kept reported 5 in the block from sample 256 to 999</title>",
           "<title>Out transmitted 42 from sample 10 to 399</title>",
           "<title>Out transmitted 2113929216 from sample 400 to 999</title>",
           ">0.5</text>",
           "<title>Level told static from sample 10 to 399</title>",
           "<title>Out: 10 from sample 0 to 999</title>",
       }) {
    EXPECT_NE(svg.find(text), std::string::npos) << text;
  }
}

// An output that would overwrite one of the render's inputs, or another output, is refused
// before anything runs, naming both; the file stays as it was.
TEST_F(SehostRender, RefusesAnOutputThatIsAlsoAnInput) {
  ASSERT_TRUE(WriteWav(Path("in.wav"), std::vector<float>(64, 0.5f), 44100));
  WriteText("events.csv", "0 Input1 static\n");
  const std::string in = Path("in.wav");
  const struct {
    std::vector<std::string> args;
    std::string message;
  } cases[] = {
      {{"-i", "Input2=" + in, "-o", "Output=" + in},
       "-o Output=" + in + " would write over " + in + ", which -i Input2=" + in + " reads"},
      {{"-i", "Input2=" + in, "-o", "Output=" + m_dir + "/./in.wav"}, "would write over"},
      {{"--events", Path("events.csv"), "--status", Path("events.csv")},
       "--status " + Path("events.csv") + " would write over " + Path("events.csv") +
           ", which --events reads"},
      {{"-o", "Output=" + Path("a.wav"), "-o", "Input1=" + m_dir + "/../" + m_dir + "/a.wav"},
       "name the same file"},
      {{"-o", "Output=" + kTovrin}, "which the plug-in reads"},
  };
  const std::string before = se_test::ReadWholeFile(in);
  for (const auto& c : cases) {
    SCOPED_TRACE(::testing::PrintToString(c.args));
    std::vector<std::string> args = {"render", kTovrin, "--frames", "64"};
    args.insert(args.end(), c.args.begin(), c.args.end());
    const CommandResult result = RunSehost(args);
    EXPECT_EQ(result.exit_status, 2);
    EXPECT_NE(result.err.find(c.message), std::string::npos) << result.err;
    EXPECT_EQ(se_test::ReadWholeFile(in), before);
  }
}

// Runs sehost with `args`, its stdout through a pipe (which cannot seek) into `file`, or into a
// pipe whose reader has gone when `file` is empty; on Windows redirected into `file`. Stderr
// goes to `err`. Answers sehost's exit status.
int RunThroughAPipe(const std::vector<std::string>& args, const std::string& file,
                    const std::string& err) {
  std::string command = se_test::ShellQuoted(SE_SEHOST_PATH);
  for (const std::string& arg : args) command += " " + se_test::ShellQuoted(arg);
#if defined(_WIN32)
  return std::system(("\"" + command + " >" + file + " 2>" + err + "\"").c_str());
#else
  const std::string status = err + ".status";
  command = "{ " + command + " 2>" + err + "; echo $? >" + status + "; } | " +
            (file.empty() ? std::string("true") : "cat >" + file);
  if (std::system(command.c_str()) == -1) return -1;
  const std::string said = se_test::ReadWholeFile(status);
  return said.empty() ? -1 : std::atoi(said.c_str());
#endif
}

// `-o PIN=-` streams a WAV to standard output and `--status -` the CSV: piped into a file, each
// is what the same render writes to a file, sample for sample, whatever the format (pcm24 with
// an odd length ends in a pad byte), while what is printed goes to stderr.
TEST_F(SehostRender, WritesAnOutputOrTheReportsToStandardOutput) {
  const std::vector<std::string> render = {"render",   kTovrin,
                                           "-i",       "Input1=gen:gate:300,200",
                                           "-i",       "Input2=gen:sine:440:1.5",
                                           "--frames", "1001",
                                           "--block",  "100",
                                           "--split",  "random"};
  const struct {
    const char* format;
    int subtype;
  } formats[] = {{"float", SF_FORMAT_FLOAT},
                 {"double", SF_FORMAT_DOUBLE},
                 {"pcm16", SF_FORMAT_PCM_16},
                 {"pcm24", SF_FORMAT_PCM_24}};
  for (const auto& f : formats) {
    SCOPED_TRACE(f.format);
    std::vector<std::string> to_file = render, to_stdout = render;
    to_file.insert(to_file.end(), {"--format", f.format, "-o", "Output=" + Path("file.wav")});
    to_stdout.insert(to_stdout.end(), {"--format", f.format, "-o", "Output=-"});
    ASSERT_EQ(RunSehost(to_file).exit_status, 0);
    ASSERT_EQ(RunThroughAPipe(to_stdout, Path("piped.wav"), Path("err.txt")), 0)
        << se_test::ReadWholeFile(Path("err.txt"));
    const se_test::WavContents file = ReadWav(Path("file.wav"));
    const se_test::WavContents piped = ReadWav(Path("piped.wav"));
    ASSERT_TRUE(piped.ok);
    EXPECT_EQ(piped.info.format, SF_FORMAT_WAV | f.subtype);
    EXPECT_EQ(piped.info.frames, 1001);
    EXPECT_EQ(piped.info.samplerate, 44100);
    EXPECT_EQ(Bits(piped.samples), Bits(file.samples));
    // Nothing but the file: the RIFF size counts every byte after it.
    const std::string bytes = se_test::ReadWholeFile(Path("piped.wav"));
    ASSERT_GE(bytes.size(), 8u);
    uint32_t riff_size = 0;
    std::memcpy(&riff_size, bytes.data() + 4, 4);
    EXPECT_EQ(riff_size + 8u, bytes.size());
    const std::string err = se_test::ReadPrinted(Path("err.txt"));
    EXPECT_NE(err.find("Wrote Output to standard output as a WAV stream (" + std::string(f.format) +
                       " samples, 1001 frames)"),
              std::string::npos)
        << err;
    EXPECT_NE(err.find("Reports (2)"), std::string::npos) << err;
  }

  std::vector<std::string> to_file = render, to_stdout = render;
  to_file.insert(to_file.end(), {"--status", Path("file.csv")});
  to_stdout.insert(to_stdout.end(), {"--status", "-"});
  ASSERT_EQ(RunSehost(to_file).exit_status, 0);
  ASSERT_EQ(RunThroughAPipe(to_stdout, Path("piped.csv"), Path("err.txt")), 0);
  EXPECT_EQ(se_test::ReadWholeFile(Path("piped.csv")), se_test::ReadWholeFile(Path("file.csv")));
  EXPECT_NE(se_test::ReadPrinted(Path("err.txt")).find("Wrote 2 reports to standard output"),
            std::string::npos);
}

// Standard output carries one result; asking it for two is a usage error, and a stdout that
// cannot be written (a pipe closed by its reader, a full disk) fails the render with exit 1.
TEST_F(SehostRender, StandardOutputCarriesOneResultAndItsLossFails) {
  const struct {
    std::vector<std::string> args;
    const char* message;
  } cases[] = {
      {{"-o", "Output=-", "-o", "Input1=-"},
       "-o Input1=-: standard output already takes pin 'Output'; it can carry one output"},
      {{"-o", "Output=-", "--status", "-"},
       "--status -: standard output already takes -o Output=-; it can carry one of them"},
  };
  for (const auto& c : cases) {
    std::vector<std::string> args = {"render", kTovrin, "--frames", "64"};
    args.insert(args.end(), c.args.begin(), c.args.end());
    const CommandResult result = RunSehost(args);
    EXPECT_EQ(result.exit_status, 2);
    EXPECT_NE(result.err.find(c.message), std::string::npos) << result.err;
    EXPECT_TRUE(result.out.empty());
  }
#if !defined(_WIN32)
  // Four million bytes of samples, far more than a pipe holds.
  const std::vector<std::string> render = {"render",           kTovrin,    "-i",
                                           "Input2=gen:noise", "--frames", "1000000"};
  const struct {
    const char* option;
    const char* value;
    const char* message;
  } results[] = {
      {"-o", "Output=-",
       "-o Output=-: writing failed: a full disk, or a pipe closed by its reader"},
      {"--status", "-", "writing to standard output failed"},
  };
  for (const auto& r : results) {
    SCOPED_TRACE(r.option);
    std::vector<std::string> args = render;
    args.insert(args.end(), {r.option, r.value});
    EXPECT_EQ(RunThroughAPipe(args, "", Path("err.txt")), 1);
    EXPECT_NE(se_test::ReadWholeFile(Path("err.txt")).find(r.message), std::string::npos)
        << se_test::ReadWholeFile(Path("err.txt"));
    std::string command = se_test::ShellQuoted(SE_SEHOST_PATH);
    for (const std::string& arg : args) command += " " + se_test::ShellQuoted(arg);
    const int raw = std::system((command + " >/dev/full 2>" + Path("err.txt")).c_str());
    ASSERT_TRUE(WIFEXITED(raw));
    EXPECT_EQ(WEXITSTATUS(raw), 1);
  }
  // A WAV stream into a terminal is refused; the reports, text, may go there. `script` runs
  // sehost on a terminal of its own.
  if (std::system("command -v script >/dev/null 2>&1") == 0) {
    const struct {
      const char* option;
      const char* value;
      int status;
    } terminal_cases[] = {{"-o", "Output=-", 2}, {"--status", "-", 0}};
    for (const auto& t : terminal_cases) {
      SCOPED_TRACE(t.option);
      const std::string command = se_test::ShellQuoted(SE_SEHOST_PATH) + " render " +
                                  se_test::ShellQuoted(kTovrin) + " --frames 64 " + t.option + " " +
                                  t.value;
      const int raw = std::system(("script -qec " + se_test::ShellQuoted(command) + " /dev/null >" +
                                   Path("terminal.txt") + " </dev/null")
                                      .c_str());
      ASSERT_TRUE(WIFEXITED(raw));
      EXPECT_EQ(WEXITSTATUS(raw), t.status) << se_test::ReadWholeFile(Path("terminal.txt"));
    }
    EXPECT_NE(se_test::ReadWholeFile(Path("terminal.txt")).find("clock,seconds,pin"),
              std::string::npos);
  }
#endif
}

#if !defined(_WIN32)
// A failed write to standard output fails the command, and no output file is replaced.
TEST_F(SehostRender, AFailedWriteToStandardOutputFailsTheRender) {
  WriteText("out.wav", "the user's old file");
  const std::string command = std::string(SE_SEHOST_PATH) + " render " + kTovrin +
                              " --frames 64 -o Output=" + Path("out.wav") + " >/dev/full 2>" +
                              Path("err.txt");
  const int raw = std::system(command.c_str());
  ASSERT_TRUE(WIFEXITED(raw));
  EXPECT_EQ(WEXITSTATUS(raw), 1);
  EXPECT_NE(se_test::ReadWholeFile(Path("err.txt")).find("writing to standard output failed"),
            std::string::npos);
  EXPECT_EQ(se_test::ReadWholeFile(Path("out.wav")), "the user's old file");
}

// --pins opens a module with repeats of its last pin, which share its name and so are fed by
// index; the mixer sums its inputs.
TEST_F(SehostRender, RepeatedPinsAreFedByIndex) {
  const std::string mixer = SE_REPEATING_MIXER_PATH;
  Render({mixer, "--pins", "4", "--frames", "8", "-i", "1=gen:const:1", "-i", "2=gen:const:2", "-i",
          "3=gen:const:0.5", "-o", "Output=" + Path("sum.wav"), "-o", "3=" + Path("in3.wav")});
  EXPECT_EQ(Written("sum.wav"), std::vector<float>(8, 3.5f));
  EXPECT_EQ(Written("in3.wav"), std::vector<float>(8, 0.5f));
  const CommandResult fewer = RunSehost({"render", mixer, "--pins", "1"});
  EXPECT_EQ(fewer.exit_status, 2);
  EXPECT_NE(fewer.err.find("--pins 1: the module describes 2 pins; give 2 or more"),
            std::string::npos)
      << fewer.err;
  const CommandResult no_repeat = RunSehost({"render", kTovrin, "--pins", "4"});
  EXPECT_EQ(no_repeat.exit_status, 2);
  EXPECT_NE(no_repeat.err.find("the module's last pin, Output, does not repeat"), std::string::npos)
      << no_repeat.err;
}

// `--events -` reads standard input; a pipe or a device named as the events file is refused,
// since it could be read without end.
TEST_F(SehostRender, EventsFromStandardInputButNotFromAPipe) {
  // The doubled backslash leaves \n in the command for the shell's printf to turn into a line end.
  const std::string command = "printf '10 Level static 21\\n' | " + std::string(SE_SEHOST_PATH) +
                              " render " + kReporting + " --frames 20 --events - >" +
                              Path("out.txt") + " 2>" + Path("err.txt");
  const int raw = std::system(command.c_str());
  ASSERT_TRUE(WIFEXITED(raw));
  EXPECT_EQ(WEXITSTATUS(raw), 0) << se_test::ReadWholeFile(Path("err.txt"));
  // The row at clock 10 can only come from the piped event: Level was sent 21 and 42 is
  // transmitted.
  EXPECT_EQ(ReportRows(se_test::ReadWholeFile(Path("out.txt"))),
            (std::vector<std::vector<std::string>>{{"0", "Out", "status", "10"},
                                                   {"10", "Out", "transmit", "42"}}));
  // Nothing ever writes to this pipe. Opening it for reading in the ordinary way would wait for a
  // writer, so the refusal has to come before that.
  ASSERT_EQ(mkfifo(Path("fifo").c_str(), 0600), 0);
  for (const std::string& path : {Path("fifo"), std::string("/dev/zero")}) {
    const CommandResult result = RunSehost({"render", kTovrin, "--events", path});
    EXPECT_EQ(result.exit_status, 1);
    EXPECT_NE(result.err.find("--events " + path + ": is not a regular file"), std::string::npos)
        << result.err;
  }
}

#if !defined(__SANITIZE_ADDRESS__) && !defined(__has_feature)
// AddressSanitizer reserves far more address space than the test below allows, so the test is
// built only without it. This branch serves compilers that have no __has_feature.
#define SE_RENDER_MEMORY_TEST 1
#elif defined(__has_feature)
#if !__has_feature(address_sanitizer)
// The question is asked in an inner #if because a compiler without __has_feature could not parse
// it on the same line as the check for its existence.
#define SE_RENDER_MEMORY_TEST 1
#endif
#endif

#if defined(SE_RENDER_MEMORY_TEST)
// A render holds a block of each pin, not the render: 100 million frames of three pins (1.2 GB
// if kept) with a picture and a report file run within a 256 MiB address space.
TEST_F(SehostRender, ALongRenderRunsInBoundedMemory) {
  // ulimit -v counts in KiB, and 262144 of them are 256 MiB. The && keeps the render from running
  // without a limit if the shell cannot set one.
  const std::string command = "ulimit -v 262144 && " + std::string(SE_SEHOST_PATH) + " render " +
                              kTovrin + " --frames 100000000 -i Input1=gen:gate:4410,4410" +
                              " -i Input2=gen:sine:440 --plot " + Path("long.svg") + " --status " +
                              Path("long.csv") + " >" + Path("out.txt") + " 2>" + Path("err.txt");
  const int raw = std::system(command.c_str());
  ASSERT_TRUE(WIFEXITED(raw));
  EXPECT_EQ(WEXITSTATUS(raw), 0) << se_test::ReadWholeFile(Path("err.txt"));
  EXPECT_NE(se_test::ReadWholeFile(Path("out.txt")).find("Rendered 100000000 frames"),
            std::string::npos);
  // The closing tag shows that the picture was finished and not cut short.
  EXPECT_NE(se_test::ReadWholeFile(Path("long.svg")).find("</svg>"), std::string::npos);
}
#endif
#endif

}  // namespace
