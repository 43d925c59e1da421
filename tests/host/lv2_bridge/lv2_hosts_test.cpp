// The bundles in LV2 hosts nobody here wrote (Debian's lv2-dev, lilv-utils, lv2file, jalv,
// jackd2): valid Turtle, the ports sehost info describes, and renders with the same bits as
// `sehost render` on the same input. A test whose tool is missing says so and skips.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <nlohmann/json.hpp>
#include <sstream>
#include <string>
#include <vector>

#include "audio_file_support.h"
#include "command_runner.h"

namespace {

using se_test::CommandResult;
using se_test::RunProgram;
using se_test::RunSehost;

bool Installed(const std::string& tool) {
  return RunProgram("/bin/sh", {"-c", "command -v " + tool}).exit_status == 0;
}

#define SKIP_WITHOUT(tool, package)                                         \
  if (!Installed(tool)) {                                                   \
    GTEST_SKIP() << tool << " is not installed (Debian package " << package \
                 << "; scripts/setup.sh installs it)";                      \
  }

struct Bundle {
  const char* folder;  // of bundles, for LV2_PATH
  const char* name;
  const char* uri;
};

const Bundle kBundles[] = {
    {SE_MODULE_BUNDLES, "Tovrin", "urn:se-module:Zintar%20Tovrin"},
    {SE_MODULE_BUNDLES, "Kettra", "urn:se-module:Zintar%20Solvane"},
    {SE_FIXTURE_BUNDLES, "SampleHold", "urn:se-module:Example%20Sample%20and%20Hold"},
    {SE_FIXTURE_BUNDLES, "ValuePins", "urn:se-module:value-pins%2F1"},
    {SE_FIXTURE_BUNDLES, "repeating_mixer", "urn:se-module:Repeating%20mixer"},
};

std::string Module(const Bundle& bundle) {
  return std::string(bundle.folder) + "/" + bundle.name + ".lv2/" + bundle.name + ".so";
}

// Runs a host's command with LV2_PATH naming the bundle's folder alone.
CommandResult RunHost(const Bundle& bundle, const std::string& command) {
  return RunProgram("/bin/sh",
                    {"-c", "LV2_PATH=" + se_test::ShellQuoted(bundle.folder) + " exec " + command});
}

TEST(Lv2Hosts, EveryBundlesTurtleIsValid) {
  SKIP_WITHOUT("lv2_validate", "lv2-dev");
  for (const Bundle& bundle : kBundles) {
    const std::string folder = std::string(bundle.folder) + "/" + bundle.name + ".lv2";
    const CommandResult result = RunProgram(
        "/bin/sh", {"-c", "exec lv2_validate " + se_test::ShellQuoted(folder) + "/*.ttl"});
    EXPECT_EQ(result.exit_status, 0) << bundle.name << ":\n" << result.out << result.err;
    EXPECT_NE((result.out + result.err).find("Found 0 errors"), std::string::npos)
        << bundle.name << ":\n"
        << result.out << result.err;
  }
}

// A host that loads the bridge finds its LV2 entry and nothing else of it.
TEST(Lv2Hosts, EveryBridgeExportsItsLv2EntryAlone) {
  for (const Bundle& bundle : kBundles) {
    const std::string library =
        std::string(bundle.folder) + "/" + bundle.name + ".lv2/" + bundle.name + "_lv2.so";
    const CommandResult result = RunProgram(SE_NM, {"-D", "--defined-only", library});
    ASSERT_EQ(result.exit_status, 0) << result.err;
    std::istringstream lines(result.out);
    std::vector<std::string> names;
    for (std::string line; std::getline(lines, line);)
      names.push_back(line.substr(line.rfind(' ') + 1));
    EXPECT_EQ(names, std::vector<std::string>{"lv2_descriptor"}) << bundle.name << ":\n"
                                                                 << result.out;
  }
}

// One port's lines in lv2info's output.
struct InfoPort {
  std::string symbol, name, default_value;
};

std::vector<InfoPort> Lv2InfoPorts(const std::string& text) {
  std::vector<InfoPort> ports;
  std::istringstream lines(text);
  std::string line;
  while (std::getline(lines, line)) {
    const std::size_t start = line.find_first_not_of('\t');
    if (start == std::string::npos) continue;
    const std::string trimmed = line.substr(start);
    auto value = [&](const char* key) {
      const std::string rest = trimmed.substr(std::string(key).size());
      return rest.substr(rest.find_first_not_of(' '));
    };
    if (trimmed.rfind("Port ", 0) == 0) ports.emplace_back();
    if (ports.empty()) continue;
    if (trimmed.rfind("Symbol:", 0) == 0) ports.back().symbol = value("Symbol:");
    if (trimmed.rfind("Name:", 0) == 0) ports.back().name = value("Name:");
    if (trimmed.rfind("Default:", 0) == 0) ports.back().default_value = value("Default:");
  }
  return ports;
}

TEST(Lv2Hosts, Lv2InfoGivesTheNamesAndDefaultsOfSehostInfo) {
  SKIP_WITHOUT("lv2info", "lilv-utils");
  for (const Bundle& bundle : kBundles) {
    const CommandResult info = RunSehost({"info", "--json", Module(bundle)});
    ASSERT_EQ(info.exit_status, 0) << info.err;
    const nlohmann::json module = nlohmann::json::parse(info.out);
    const CommandResult lv2 = RunHost(bundle, std::string("lv2info ") + bundle.uri);
    ASSERT_EQ(lv2.exit_status, 0) << lv2.err;
    EXPECT_NE(lv2.out.find("Name:              " + module["name"].get<std::string>()),
              std::string::npos)
        << lv2.out;
    const std::vector<InfoPort> ports = Lv2InfoPorts(lv2.out);
    std::size_t port = 0;
    for (const nlohmann::json& pin : module["pins"]) {
      const std::string datatype = pin["datatype"];
      if (datatype != "audio" && datatype != "int16" && datatype != "bool" && datatype != "word32")
        continue;
      ASSERT_LT(port, ports.size()) << bundle.name;
      EXPECT_EQ(ports[port].name, pin["name"].get<std::string>()) << bundle.name;
      if (datatype != "audio" && pin["default"].is_string()) {
        EXPECT_EQ(std::stod(ports[port].default_value),
                  std::stod(pin["default"].get<std::string>()))
            << bundle.name << " " << ports[port].name;
      }
      ++port;
      // A repeating pin's copies follow it.
      if (pin["repeats"].get<bool>()) port += 3;
    }
    ASSERT_EQ(port + 1, ports.size()) << bundle.name << ": the pins, then the atom port";
    EXPECT_EQ(ports.back().symbol, "events");
  }
}

// A render through an LV2 host and through `sehost render`: the same input file, the same
// control values (a pin change at clock 0 in sehost's schedule).
struct RenderCase {
  const char* bundle;
  int channels;                  // of the input file, one per audio input
  const char* inputs;            // sehost render's -i words, "PIN=in.wav:N" separated by spaces
  const char* controls;          // lv2apply's "-c SYMBOL VALUE" words
  const char* lv2file_controls;  // lv2file's "-p SYMBOL:VALUE" words
  const char* schedule;          // sehost render's events file
};

const RenderCase kRenders[] = {
    {"Tovrin", 2, "0=in.wav:1 1=in.wav:2", "", "", ""},
    {"Kettra", 1, "0=in.wav:1", "", "", ""},
    {"SampleHold", 1, "0=in.wav:1", "-c period_ms 5", "-p period_ms:5", "0 1 static 0x40a00000\n"},
    {"ValuePins", 1, "0=in.wav:1", "-c gain_linear 0.75 -c steps 2 -c mute 0",
     "-p gain_linear:0.75 -p steps:2 -p mute:0",
     "0 1 static 0x3f400000\n0 2 static 2\n0 3 static 0\n"},
};

const Bundle& Find(const char* name) {
  for (const Bundle& bundle : kBundles) {
    if (std::string(bundle.name) == name) return bundle;
  }
  return kBundles[0];
}

// The input: a sine per channel, channel 1 with a silent stretch (Tovrin's gate closes).
void WriteInput(const std::string& path, int channels, uint32_t frames) {
  std::vector<float> samples(frames * static_cast<std::size_t>(channels));
  for (uint32_t i = 0; i < frames; ++i) {
    for (int c = 0; c < channels; ++c) {
      const bool silent = c == 0 && i >= 3000 && i < 5000;
      samples[i * channels + c] =
          silent ? 0.0f : static_cast<float>(0.6 * std::sin(0.01 * (c + 1) * i + c));
    }
  }
  ASSERT_TRUE(se_test::WriteWav(path, samples, 48000, channels));
}

std::vector<float> Reference(const RenderCase& c, const std::string& folder,
                             const std::string& statuses) {
  std::ofstream(folder + "/events.txt") << c.schedule << statuses;
  std::vector<std::string> args{
      "render",   Module(Find(c.bundle)), "--block", "256",
      "--events", folder + "/events.txt", "-o",      "Output=" + folder + "/ref.wav"};
  std::istringstream words(c.inputs);
  for (std::string word; words >> word;) {
    args.push_back("-i");
    args.push_back(word.replace(word.find("in.wav"), 6, folder + "/in.wav"));
  }
  const CommandResult result = RunSehost(args);
  EXPECT_EQ(result.exit_status, 0) << result.err;
  return se_test::ReadWav(folder + "/ref.wav").samples;
}

void ExpectSameBits(const std::vector<float>& made, const std::vector<float>& expected,
                    const std::string& what) {
  ASSERT_EQ(made.size(), expected.size()) << what;
  const std::vector<uint32_t> a = se_test::Bits(made), b = se_test::Bits(expected);
  for (std::size_t i = 0; i < a.size(); ++i) {
    ASSERT_EQ(a[i], b[i]) << what << ": sample " << i << " is " << made[i]
                          << ", sehost render made " << expected[i];
  }
}

TEST(Lv2Hosts, Lv2ApplyAndLv2FileRenderTheBitsOfSehostRender) {
  SKIP_WITHOUT("lv2apply", "lilv-utils");
  SKIP_WITHOUT("lv2file", "lv2file");
  for (const RenderCase& c : kRenders) {
    const Bundle& bundle = Find(c.bundle);
    const std::string folder = se_test::ScratchFolder(std::string("lv2_render_") + c.bundle);
    WriteInput(folder + "/in.wav", c.channels, 10000);
    const std::vector<float> expected = Reference(c, folder, "");
    ASSERT_EQ(expected.size(), 10000u) << c.bundle;
    // lv2file's blocks of 256 hold the silent stretch of input 0 from 3072 to 4864: the
    // bridge tells the module so, as these changes do.
    const std::vector<float> expected_in_blocks =
        Reference(c, folder, "3072 0 static\n4864 0 streaming\n");

    const CommandResult apply =
        RunHost(bundle, "lv2apply -i " + folder + "/in.wav -o " + folder + "/apply.wav " +
                            c.controls + " '" + bundle.uri + "'");
    ASSERT_EQ(apply.exit_status, 0) << c.bundle << ": " << apply.err;
    ExpectSameBits(se_test::ReadWav(folder + "/apply.wav").samples, expected,
                   std::string(c.bundle) + " in lv2apply");

    const CommandResult file =
        RunHost(bundle, "lv2file --ignore-clipping -b 256 -i " + folder + "/in.wav -o " + folder +
                            "/file.wav " + c.lv2file_controls + " '" + bundle.uri + "'");
    ASSERT_EQ(file.exit_status, 0) << c.bundle << ": " << file.err;
    ExpectSameBits(se_test::ReadWav(folder + "/file.wav").samples, expected_in_blocks,
                   std::string(c.bundle) + " in lv2file");
    std::filesystem::remove_all(folder);
  }
}

TEST(Lv2Hosts, Lv2BenchRunsEveryBundle) {
  SKIP_WITHOUT("lv2bench", "lilv-utils");
  for (const Bundle& bundle : kBundles) {
    const CommandResult result =
        RunHost(bundle, std::string("lv2bench -b 256 -n 48000 '") + bundle.uri + "'");
    EXPECT_EQ(result.exit_status, 0) << bundle.name << ": " << result.err;
    EXPECT_NE(result.out.find(bundle.uri), std::string::npos) << result.out << result.err;
  }
}

// jalv against a jackd of this test's own, with the dummy backend: each bundle runs for a
// second, then prints its output controls ("monitors"): ValuePins' Twice shows that the
// module got its Steps and ran.
TEST(Lv2Hosts, JalvRunsEveryBundleAgainstAJackDummyBackend) {
  SKIP_WITHOUT("jalv", "jalv");
  SKIP_WITHOUT("jackd", "jackd2");
  const std::string server = "se_lv2_test_" + std::to_string(se_test::ProcessId());
  const std::string folder = se_test::ScratchFolder("lv2_jalv");
  const std::string pid_file = folder + "/jackd.pid";
  // jackd runs in the background for the whole test; its own pid ends it.
  ASSERT_EQ(RunProgram("/bin/sh", {"-c", "JACK_DEFAULT_SERVER=" + server +
                                             " jackd --no-realtime -d dummy -r 48000 -p 256 "
                                             ">" +
                                             folder + "/jackd.log 2>&1 & echo $! >" + pid_file})
                .exit_status,
            0);
  // Up when a client can connect.
  for (int tries = 0; tries < 50; ++tries) {
    if (RunProgram("/bin/sh", {"-c", "JACK_DEFAULT_SERVER=" + server + " jack_lsp"}).exit_status ==
        0) {
      break;
    }
    RunProgram("/bin/sh", {"-c", "sleep 0.1"});
  }
  for (const Bundle& bundle : kBundles) {
    const bool value_pins = std::string(bundle.name) == "ValuePins";
    const CommandResult result = RunHost(
        bundle, "/bin/sh -c \"(sleep 1; echo monitors; sleep 0.2) | JACK_DEFAULT_SERVER=" + server +
                    " jalv " + (value_pins ? "-c steps=4 " : "") + "-n " + bundle.name + " '" +
                    bundle.uri + "'\"");
    EXPECT_EQ(result.exit_status, 0) << bundle.name << ": " << result.out << result.err;
    EXPECT_NE(result.out.find("Block length: 256 frames"), std::string::npos)
        << bundle.name << ": " << result.out << result.err;
    EXPECT_EQ(result.err.find("rror"), std::string::npos) << bundle.name << ": " << result.err;
    if (value_pins) {
      EXPECT_NE(result.out.find("twice = 8"), std::string::npos) << result.out;
    }
  }
  RunProgram("/bin/sh", {"-c", "kill $(cat " + pid_file + ")"});
  std::filesystem::remove_all(folder);
}

}  // namespace
