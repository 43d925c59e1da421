// sehost on plain C plug-ins written by others that hand the host what it must not trust:
// every command answers with a message and exit status 1, never a crash, and texts that are no
// UTF-8 or full of markup still give well-formed JSON and XML.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <nlohmann/json.hpp>
#include <string>
#include <vector>

#include "command_runner.h"
#include "xml_reader.h"

#if !defined(_WIN32)
#include <fcntl.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <thread>
#endif

namespace {

using se_test::RunSehost;

std::string Hostile(const std::string& name) {
  return std::string(SE_BROKEN_PLUGIN_DIR) + "/" + name + ".so";
}

#if !defined(_WIN32)
// The running processes that have `text` in their command line.
std::vector<pid_t> ProcessesNaming(const std::string& text) {
  std::vector<pid_t> found;
  for (const auto& entry : std::filesystem::directory_iterator("/proc")) {
    const std::string name = entry.path().filename().string();
    if (name.find_first_not_of("0123456789") != std::string::npos) continue;
    std::string command = se_test::ReadWholeFile(entry.path().string() + "/cmdline");
    std::replace(command.begin(), command.end(), '\0', ' ');
    if (command.find(text) != std::string::npos) found.push_back(std::stoi(name));
  }
  return found;
}

#endif

// A module none of whose checks can run: every check past loading fails with the reason, none
// crashes, and info and render refuse it the same way.
TEST(SehostHostilePlugin, UnusableDescriptorsGetTheirReasonFromEveryCommand) {
  const struct {
    const char* fixture;
    const char* reason;
  } cases[] = {
      {"null_dispatcher", "request entry (word 1, `dispatcher`) is null"},
      {"null_process", "block entry (word 11, `process`) is null"},
      {"endless_pins", "past the 65536 pins sehost takes: its pin list never ends"},
      {"garbage_texts", "pin 0's name text is at 0x10, which is not readable memory"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.fixture);
    const std::string plugin = Hostile(c.fixture);
    for (const std::vector<std::string>& args :
         {std::vector<std::string>{"info", plugin},
          std::vector<std::string>{"render", plugin, "--frames", "64"}}) {
      const se_test::CommandResult result = RunSehost(args);
      EXPECT_EQ(result.exit_status, 1) << args[0];
      EXPECT_NE(result.err.find(c.reason), std::string::npos) << args[0] << ": " << result.err;
      EXPECT_EQ(result.err.find(plugin + ": " + plugin), std::string::npos) << result.err;
    }
    const se_test::CommandResult result = RunSehost({"validate", "--json", plugin});
    EXPECT_EQ(result.exit_status, 1);
    const nlohmann::json report = nlohmann::json::parse(result.out, nullptr, false);
    ASSERT_FALSE(report.is_discarded()) << result.out;
    // The checks of the file pass; the first that needs a module, load/timing, fails with the
    // reason, once (a warning's severity does not soften it), and the rest are not run.
    const nlohmann::json& checks = report["plugins"][0]["checks"];
    ASSERT_FALSE(checks.empty());
    const nlohmann::json& failure = checks.back();
    EXPECT_EQ(failure["name"], "load/timing");
    EXPECT_EQ(failure["result"], "failed");
    EXPECT_NE(failure["reason"].get<std::string>().find(c.reason), std::string::npos)
        << failure["reason"];
    for (std::size_t i = 0; i + 1 < checks.size(); ++i) {
      EXPECT_EQ(checks[i]["name"].get<std::string>().rfind("load/", 0), 0u) << checks[i]["name"];
    }
    const se_test::CommandResult list = RunSehost({"validate", "--list"});
    const auto listed =
        static_cast<std::size_t>(std::count(list.out.begin(), list.out.end(), '\n'));
    EXPECT_EQ(checks.size() + report["plugins"][0]["summary"]["not_run"].get<std::size_t>(),
              listed);
  }
}

// A module of more pins than any real one, yet far fewer than the limit, is described and
// rendered like any other.
TEST(SehostHostilePlugin, FiveThousandPinsAreAPinListThatEnds) {
  const std::string plugin = Hostile("five_thousand_pins");
  const se_test::CommandResult info = RunSehost({"info", "--json", plugin});
  EXPECT_EQ(info.exit_status, 0) << info.err;
  const nlohmann::json described = nlohmann::json::parse(info.out, nullptr, false);
  ASSERT_FALSE(described.is_discarded()) << info.out;
  EXPECT_EQ(described["pins"].size(), 5000u);
  const se_test::CommandResult render = RunSehost({"render", plugin, "--frames", "64"});
  EXPECT_EQ(render.exit_status, 0) << render.err;
}

// Trying every output in place on every input's buffer costs pins^3 on a module of many pins:
// the check tries a bounded few, ends well within its time, and says what it tried.
TEST(SehostHostilePlugin, InPlaceOnAThousandPinsTriesABoundedFew) {
  const se_test::CommandResult result =
      RunSehost({"validate", "--json", "--include", "process/in-place", Hostile("thousand_pins")});
  EXPECT_EQ(result.exit_status, 0) << result.out;
  const nlohmann::json report = nlohmann::json::parse(result.out, nullptr, false);
  ASSERT_FALSE(report.is_discarded()) << result.out;
  const nlohmann::json& check = report["plugins"][0]["checks"][0];
  EXPECT_EQ(check["result"], "passed") << check["reason"];
  EXPECT_NE(check["reason"].get<std::string>().find(
                "64 of 250000 pairings tried (the check stops after 64), which left "),
            std::string::npos)
      << check["reason"];
  EXPECT_NE(check["reason"].get<std::string>().find(" more undecided"), std::string::npos)
      << check["reason"];
}

// Names with markup, control characters, bytes that are no UTF-8 and 5000 bytes: JSON and XML
// stay well-formed, and the text report keeps one line per check.
TEST(SehostHostilePlugin, OddTextsLeaveEveryReportWellFormed) {
  const std::string plugin = Hostile("odd_texts");
  const std::string folder = se_test::ScratchFolder("odd_texts");

  const se_test::CommandResult info = RunSehost({"info", "--json", plugin});
  EXPECT_EQ(info.exit_status, 0) << info.err;
  const nlohmann::json described = nlohmann::json::parse(info.out, nullptr, false);
  ASSERT_FALSE(described.is_discarded()) << info.out;
  EXPECT_EQ(described["pins"][0]["name"], "in <&\"'>\t\xef\xbf\xbd\xef\xbf\xbd\nsecond line");
  // On the terminal, info and render show the name with its control characters escaped.
  const se_test::CommandResult shown = RunSehost({"info", plugin});
  const se_test::CommandResult rendered = RunSehost({"render", plugin, "--frames", "64"});
  for (const std::string& text : {shown.out, rendered.err}) {
    EXPECT_NE(text.find("in <&\"'>\\x09"), std::string::npos) << text;
    EXPECT_EQ(text.find("\nsecond line"), std::string::npos) << text;
  }

  const std::string junit = folder + "/validate.xml";
  const se_test::CommandResult text = RunSehost({"validate", "--junit", junit, plugin});
  EXPECT_NE(text.out.find("Summary:"), std::string::npos) << text.err;
  EXPECT_EQ(text.out.find("\nsecond line"), std::string::npos) << text.out;
  EXPECT_EQ(text.out.find(std::string(100, 'L')), std::string::npos) << text.out;
  const nlohmann::json json =
      nlohmann::json::parse(RunSehost({"validate", "--json", plugin}).out, nullptr, false);
  EXPECT_FALSE(json.is_discarded());

  const std::string svg = folder + "/plot.svg";
  const se_test::CommandResult render =
      RunSehost({"render", plugin, "--frames", "64", "--plot", svg});
  EXPECT_EQ(render.exit_status, 0) << render.err;
  for (const std::string& file : {junit, svg}) {
    const std::string document = se_test::ReadWholeFile(file);
    EXPECT_TRUE(se_test::XmlReader::Parse(document)) << file;
    EXPECT_EQ(document.find('\xff'), std::string::npos) << file;
  }
  EXPECT_NE(se_test::ReadWholeFile(svg).find("in &lt;&amp;"), std::string::npos);
}

// An audio pin of no known direction fails its description check, and the buffer checks still
// run to a verdict instead of stopping sehost's child.
TEST(SehostHostilePlugin, PinOfUnknownDirectionGetsVerdictsNotCrashes) {
  const se_test::CommandResult result =
      RunSehost({"validate", "--json", Hostile("unknown_direction")});
  const nlohmann::json report = nlohmann::json::parse(result.out, nullptr, false);
  ASSERT_FALSE(report.is_discarded()) << result.out;
  for (const nlohmann::json& check : report["plugins"][0]["checks"]) {
    EXPECT_NE(check["result"], "crashed") << check["name"] << ": " << check["reason"];
    if (check["name"] == "describe/fully-written") {
      EXPECT_EQ(check["result"], "failed");
      EXPECT_NE(check["reason"].get<std::string>().find(
                    "pin 2: direction neither DIR_IN nor DIR_OUT (7)"),
                std::string::npos);
    }
  }
}

// A module that crashes info or render, or a library that crashes as it loads, gets a message
// naming where it crashed, and exit status 1, not the shell's bare "Segmentation fault".
TEST(SehostHostilePlugin, CrashesNameTheCallTheModuleCrashedIn) {
  const struct {
    const char* fixture;
    const char* command;
    const char* call;
  } cases[] = {
      {"crash_in_load", "info", "the library crashed with SIGSEGV while loading"},
      {"crash_in_load", "render", "the library crashed with SIGSEGV while loading"},
      {"crash_in_main", "info", "crashed with SIGSEGV in `main`"},
      {"crash_in_main", "render", "crashed with SIGSEGV in `main`"},
      {"crash_in_block", "render", "crashed with SIGSEGV in a block"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.command) + " " + c.fixture);
    const std::string plugin = Hostile(c.fixture);
    std::vector<std::string> args = {c.command, plugin};
    if (args[0] == "render") args.insert(args.end(), {"--frames", "64"});
    const se_test::CommandResult result = RunSehost(args);
    EXPECT_EQ(result.exit_status, 1);
    EXPECT_NE(result.err.find("sehost " + std::string(c.command) + ": " + plugin),
              std::string::npos)
        << result.err;
    EXPECT_NE(result.err.find(c.call), std::string::npos) << result.err;
    EXPECT_NE(
        result.err.find("`sehost validate " + plugin + "` runs each check in a child process"),
        std::string::npos)
        << result.err;
  }
}

// A module that never returns from a call stops info after --timeout-ms with a message naming
// the call, instead of leaving it waiting for ever (render's case is below, with its files).
TEST(SehostHostilePlugin, InfoGivesUpOnAModuleThatHangs) {
  const std::string plugin = Hostile("hang_in_main");
  const se_test::CommandResult result = RunSehost({"info", "--timeout-ms", "300", plugin});
  EXPECT_EQ(result.exit_status, 1);
  EXPECT_NE(result.err.find(plugin + ": the module has not returned from `main` after 300 ms"),
            std::string::npos)
      << result.err;
}

// Render arguments that would pick the wrong pin are refused before the module runs; a name
// that only one pin the option can mean has picks that pin.
TEST(SehostHostilePlugin, RenderRefusesSharedNamesAndRendersManyPins) {
  const std::string folder = se_test::ScratchFolder("hostile_render");
  const struct {
    const char* fixture;
    std::vector<std::string> args;
    int status;
    const char* message;  // on stderr; "" for none expected
  } cases[] = {
      // Input 0 and output 1 are both named Signal: -o could mean either.
      {"shared_names",
       {"--frames", "64", "-o", "Signal=" + folder + "/out.wav"},
       2,
       "pins 0, 1 share the name 'Signal'"},
      {"shared_names", {"--frames", "64", "-i", "Signal=gen:sine:100"}, 0, ""},
      {"shared_names",
       {"--frames", "64", "-i", "0=gen:sine:100", "-o", "1=" + folder + "/out.wav"},
       0,
       ""},
      // Messages name such pins as the command line can: -i means inputs only.
      {"shared_names", {"--frames", "64"}, 0, "(give it -i Signal=FILE or -i Signal=gen:SIGNAL)"},
      {"shared_names",
       {"--frames", "64", "-o", "1=" + folder + "/out.xyz"},
       1,
       "-o 1=sehost_scratch_hostile_render"},
      // 1000 audio pins: a block of each is all a render holds.
      {"thousand_pins", {"--frames", "100000"}, 0, ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.fixture);
    std::vector<std::string> args = {"render", Hostile(c.fixture)};
    args.insert(args.end(), c.args.begin(), c.args.end());
    const se_test::CommandResult result = RunSehost(args);
    EXPECT_EQ(result.exit_status, c.status) << result.err;
    EXPECT_NE(result.err.find(c.message), std::string::npos) << result.err;
  }
}

// A module that leaves OP_QUEUE_EMPTY unanswered (0, a plain C module's default) cannot keep
// events before it is opened: its blocks are still checked, what it does there is seen, and the
// missing answer fails its own check.
TEST(SehostHostilePlugin, UnansweredQueueQuestionHidesNothing) {
  const se_test::CommandResult result =
      RunSehost({"validate", "--json", "--include", "process/no-*", "--include",
                 "events/queue-empty", Hostile("quiet_queue")});
  EXPECT_EQ(result.exit_status, 1);
  const nlohmann::json report = nlohmann::json::parse(result.out, nullptr, false);
  ASSERT_FALSE(report.is_discarded()) << result.out;
  ASSERT_EQ(report["plugins"][0]["checks"].size(), 3u);
  for (const nlohmann::json& check : report["plugins"][0]["checks"]) {
    EXPECT_EQ(check["result"], "failed") << check["name"] << ": " << check["reason"];
  }
}

// A module that ends the render (crashing, calling exit), hangs in it (as late as its library's
// unloading), or leaves a process or a thread running gets a message naming what it did, and
// where; the render exits 1 whatever status the module chose, leaves every output as it was and
// no temporary behind; info says the same of the module.
TEST(SehostHostilePlugin, AModuleThatMisbehavesLosesNoFile) {
  const struct {
    std::string fixture;
    std::vector<std::string> options;
    const char* message;
    bool info_too;  // info, which runs no block, meets it as well
  } cases[] = {
    {Hostile("crash_in_block"), {}, "crashed with SIGSEGV in a block", false},
    {Hostile("exit_in_open"), {}, "the module ended the process (exit) in OP_OPEN", false},
    {std::string(SE_VALIDATE_FIXTURE_DIR) + "/single_sample_hang.so",
     {"--block", "1", "--timeout-ms", "300"},
     "the module has not returned from a block after 300 ms",
     false},
    {Hostile("raw_exit_in_open"),
     {},
     "the module ended the process with status 3 where sehost could not see it",
     false},
    {Hostile("thread_left_running"), {}, "the module left 1 thread running after OP_CLOSE", true},
    {Hostile("hang_in_unload"),
     {"--timeout-ms", "300"},
     "the module has not returned from the library's static destructors after 300 ms",
     true},
#if !defined(_WIN32)
    {Hostile("stops_itself"),
     {},
     "the process running the module was stopped with SIGSTOP, which would have kept sehost "
     "waiting for ever",
     false},
    {Hostile("fork_in_properties"),
     {},
     "the module started a process of its own in OP_GET_MODULE_PROPERTIES that was still "
     "running",
     true},
#endif
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.fixture);
    const std::string folder = se_test::ScratchFolder("misbehaves");
    for (const char* name : {"/out.wav", "/reports.csv", "/picture.svg"}) {
      std::ofstream(folder + name) << "the user's old file";
    }
    std::vector<std::string> args = {"render",   c.fixture,
                                     "--frames", "64",
                                     "-o",       "Output=" + folder + "/out.wav",
                                     "--status", folder + "/reports.csv",
                                     "--plot",   folder + "/picture.svg"};
    args.insert(args.end(), c.options.begin(), c.options.end());
    const se_test::CommandResult result = RunSehost(args);
    EXPECT_EQ(result.exit_status, 1) << result.err;
    EXPECT_NE(result.err.find("sehost render: " + c.fixture + ": "), std::string::npos)
        << result.err;
    EXPECT_NE(result.err.find(c.message), std::string::npos) << result.err;
    EXPECT_EQ(se_test::FileNamesIn(folder),
              (std::vector<std::string>{"out.wav", "picture.svg", "reports.csv"}));
    for (const char* name : {"/out.wav", "/reports.csv", "/picture.svg"}) {
      EXPECT_EQ(se_test::ReadWholeFile(folder + name), "the user's old file") << name;
    }
    std::filesystem::remove_all(folder);
    if (!c.info_too) continue;
    std::vector<std::string> info_args = {"info", "--json", c.fixture};
    info_args.insert(info_args.end(), c.options.begin(), c.options.end());
    const se_test::CommandResult info = RunSehost(info_args);
    EXPECT_EQ(info.exit_status, 1) << info.err;
    EXPECT_NE(info.err.find("sehost info: " + c.fixture + ": "), std::string::npos) << info.err;
    EXPECT_NE(info.err.find(c.message), std::string::npos) << info.err;
#if !defined(_WIN32)
    EXPECT_TRUE(ProcessesNaming(c.fixture).empty()) << "a process of the module's was left";
#endif
  }
}

// What a module prints goes to stderr, marked as the module's: info's JSON stays valid and a
// render's report table clean.
TEST(SehostHostilePlugin, AModulesOwnOutputGoesToStderr) {
  const se_test::CommandResult info = RunSehost({"info", "--json", Hostile("prints")});
  EXPECT_EQ(info.exit_status, 0) << info.err;
  EXPECT_FALSE(nlohmann::json::parse(info.out, nullptr, false).is_discarded()) << info.out;
  EXPECT_NE(info.err.find("sehost info: " + Hostile("prints") +
                          ": the module wrote: hello from the module\n"),
            std::string::npos)
      << info.err;
  const se_test::CommandResult render = RunSehost({"render", Hostile("prints"), "--frames", "64"});
  EXPECT_EQ(render.exit_status, 0) << render.err;
  EXPECT_EQ(render.out.find("hello"), std::string::npos) << render.out;
  EXPECT_NE(render.err.find("the module wrote: hello from the module"), std::string::npos)
      << render.err;
}

#if !defined(_WIN32)
// Starts sehost with `args`, its output thrown away and `stop` at its default action, as from a
// shell, whatever the test runner ignores.
pid_t StartSehostQuietly(const std::vector<std::string>& args, int stop) {
  std::vector<std::string> words = {SE_SEHOST_PATH};
  words.insert(words.end(), args.begin(), args.end());
  std::vector<char*> argv;
  for (std::string& word : words) argv.push_back(word.data());
  argv.push_back(nullptr);
  const pid_t started = fork();
  if (started == 0) {
    const int quiet = open("/dev/null", O_WRONLY);
    dup2(quiet, 1);
    dup2(quiet, 2);
    signal(stop, SIG_DFL);
    execv(SE_SEHOST_PATH, argv.data());
    _exit(127);
  }
  return started;
}

// Stopped from outside while checks hang, validate takes their processes with it, and what
// they started, rather than leave them running with nobody to hold their time limit, and loses
// no report.
TEST(SehostHostilePlugin, AStoppedValidateLeavesNoProcessRunning) {
  const struct Case {
    const char* name;
    std::string fixture;
    std::vector<std::string> options;
    int signal_number;
    std::size_t running;  // processes naming the plug-in, validate's own included, before the stop
  } kCases[] = {
      {"one hanging check", Hostile("hang_in_main"), {}, SIGTERM, 2},
      {"a check that started a process of its own", Hostile("hang_with_child"), {}, SIGINT, 3},
      {"several hanging checks at once",
       std::string(SE_VALIDATE_FIXTURE_DIR) + "/single_sample_hang.so",
       {"-j", "4", "--timeout-ms", "60000"},
       SIGHUP,
       3},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.name);
    const std::string folder = se_test::ScratchFolder("stopped_validate");
    const std::string plugin =
        std::filesystem::absolute(folder + "/hangs_for_this_test.so").string();
    std::filesystem::copy_file(c.fixture, plugin);
    const std::string report = folder + "/report.xml";
    std::ofstream(report) << "the old report";
    std::vector<std::string> args = {"validate", "--junit", report};
    args.insert(args.end(), c.options.begin(), c.options.end());
    args.push_back(plugin);
    const pid_t validate = StartSehostQuietly(args, c.signal_number);
    ASSERT_GT(validate, 0);
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    while (ProcessesNaming(plugin).size() < c.running) {
      ASSERT_LT(std::chrono::steady_clock::now(), deadline) << "the checks did not start";
      std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    kill(validate, c.signal_number);
    int raw = 0;
    ASSERT_EQ(waitpid(validate, &raw, 0), validate);
    EXPECT_TRUE(WIFSIGNALED(raw) && WTERMSIG(raw) == c.signal_number);
    // SIGKILL is sent before the parent ends; the kernel may take a moment to end the rest.
    for (int wait = 0; wait < 100 && !ProcessesNaming(plugin).empty(); ++wait) {
      std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    const std::vector<pid_t> left = ProcessesNaming(plugin);
    EXPECT_TRUE(left.empty()) << left.size() << " left running";
    for (pid_t orphan : left) kill(orphan, SIGKILL);
    // The old report stays as it was, and the new one's temporary is gone.
    EXPECT_EQ(se_test::ReadWholeFile(report), "the old report");
    EXPECT_EQ(se_test::FileNamesIn(folder),
              (std::vector<std::string>{"hangs_for_this_test.so", "report.xml"}));
    std::filesystem::remove_all(folder);
  }
}

// Stopped from outside while the module hangs in a block, render takes the process that runs it
// along, keeps the old output and leaves no temporary.
TEST(SehostHostilePlugin, AStoppedRenderLosesNoFileAndLeavesNoProcess) {
  const std::string folder = se_test::ScratchFolder("stopped_render");
  const std::string plugin = std::filesystem::absolute(folder + "/hangs_in_render.so").string();
  std::filesystem::copy_file(std::string(SE_VALIDATE_FIXTURE_DIR) + "/single_sample_hang.so",
                             plugin);
  std::ofstream(folder + "/out.wav") << "the user's old file";
  const pid_t render =
      StartSehostQuietly({"render", plugin, "--block", "1", "--frames", "64", "--timeout-ms",
                          "60000", "-o", "Output=" + folder + "/out.wav"},
                         SIGTERM);
  ASSERT_GT(render, 0);
  // Running in the child once the output's temporary is there.
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
  while (ProcessesNaming(plugin).size() < 2 || se_test::FileNamesIn(folder).size() < 3) {
    ASSERT_LT(std::chrono::steady_clock::now(), deadline) << "the render did not start";
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  kill(render, SIGTERM);
  int raw = 0;
  ASSERT_EQ(waitpid(render, &raw, 0), render);
  EXPECT_TRUE(WIFSIGNALED(raw) && WTERMSIG(raw) == SIGTERM);
  const std::vector<pid_t> left = ProcessesNaming(plugin);
  EXPECT_TRUE(left.empty()) << left.size() << " left running";
  for (pid_t orphan : left) kill(orphan, SIGKILL);
  EXPECT_EQ(se_test::ReadWholeFile(folder + "/out.wav"), "the user's old file");
  EXPECT_EQ(se_test::FileNamesIn(folder),
            (std::vector<std::string>{"hangs_in_render.so", "out.wav"}));
  std::filesystem::remove_all(folder);
}

// Whatever a module does, sehost patch ends with status 1, says what the module did (naming the
// module, when it did it in a call) and leaves the outputs' earlier files as they were, with no
// temporary beside them.
TEST(SehostHostilePlugin, APatchOfAModuleThatCrashesExitsOrHangsEndsWithStatusOne) {
  const struct {
    const char* fixture;
    const char* said;
    bool named;  // in a call that sehost can name the module by
  } cases[] = {
      {"crash_in_block", "the module crashed with SIGSEGV in a block", true},
      {"crash_in_load", "the library crashed with SIGSEGV while loading", true},
      {"exit_in_open", "the module ended the process (exit) in OP_OPEN", true},
      {"raw_exit_in_open", "the module ended the process with status 3", false},
      {"hang_in_main", "the module has not returned from `main` after 200 ms", true},
      {"thread_left_running", "the module left 1 thread running after OP_CLOSE", false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.fixture);
    const std::string folder = se_test::ScratchFolder(std::string("patch_hostile_") + c.fixture);
    const std::string patch = folder + "/patch.json";
    std::ofstream(patch, std::ios::binary)
        << R"({"frames": 600, "modules": [{"name": "m", "plugin": ")" << SE_BROKEN_PLUGIN_DIR << "/"
        << c.fixture << R"("}, {"name": "k", "plugin": ")" << SE_KETTRA_PATH
        << R"("}], "outputs": [{"pin": "k.Output", "file": "out.wav"}]})";
    std::ofstream(folder + "/out.wav", std::ios::binary) << "earlier";
    const se_test::CommandResult result =
        RunSehost({"patch", patch, "--output-dir", folder, "--timeout-ms", "200"});
    EXPECT_EQ(result.exit_status, 1) << result.err;
    const std::string module =
        c.named ? std::string("module m (") + SE_BROKEN_PLUGIN_DIR + "/" + c.fixture + ".so" + "): "
                : "";
    EXPECT_NE(result.err.find(patch + ": " + module + c.said), std::string::npos) << result.err;
    EXPECT_EQ(se_test::ReadWholeFile(folder + "/out.wav"), "earlier");
    std::size_t files = 0;
    for (const auto& entry : std::filesystem::directory_iterator(folder)) {
      (void)entry;
      ++files;
    }
    EXPECT_EQ(files, 2u) << "a temporary was left in " << folder;
  }
}
#endif

}  // namespace
