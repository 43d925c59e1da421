// A render's plan: its rate and length from the options and the input files, the statuses told
// at clock 0, and the notes that say what was assumed.
#include "render_plan.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

using se_host::InputArgument;
using se_host::InputFacts;
using se_host::PinDescription;
using se_host::RenderLength;
using se_host::ScheduledChange;

// Inputs A, B and C at 0 to 2 and the output at 3, each index equal to its place in the vector, so
// that pins[0] and pin 0 of a change are the same pin.
std::vector<PinDescription> Pins() {
  std::vector<PinDescription> pins(4);
  const char* names[] = {"A", "B", "C", "Out"};
  for (int32_t i = 0; i < 4; ++i) {
    pins[i].index = i;
    pins[i].name = names[i];
    pins[i].direction = i == 3 ? DIR_OUT : DIR_IN;
    pins[i].datatype = DT_AUDIO;
  }
  return pins;
}

// The argument keeps a pointer to the pin, so the caller's pin vector must outlive it and must not
// be resized. A signal that does not parse is recorded as a failure, but the test goes on with
// whatever wave was left.
InputArgument Generated(const PinDescription& pin, const std::string& signal) {
  InputArgument input;
  input.pin = &pin;
  input.generated = true;
  std::string error;
  EXPECT_TRUE(se_host::ParseSignalDescription(signal, &input.wave, &error)) << error;
  return input;
}

// No file is opened or needs to exist: the rate and length of a.wav reach PlanRender separately,
// as InputFacts. The pin is kept by pointer, as in Generated.
InputArgument File(const PinDescription& pin, const std::string& path) {
  InputArgument input;
  input.pin = &pin;
  input.path = path;
  return input;
}

// The line is the one the change would have in an events file; the notes quote it.
ScheduledChange Change(uint32_t clock, int32_t pin, int32_t status, std::size_t line) {
  ScheduledChange change;
  change.clock = clock;
  change.pin = pin;
  change.status = status;
  change.line = line;
  return change;
}

TEST(RenderPlan, RateAndLength) {
  const std::vector<PinDescription> pins = Pins();
  const std::vector<InputArgument> files = {File(pins[0], "a.wav"), File(pins[1], "b.wav")};
  // Rate and frame count, in the order of the files. The first file has the higher rate and the
  // second the greater length, so the cases can tell which file each setting came from.
  const std::vector<InputFacts> facts = {{48000, 100}, {22050, 300}};
  // A RenderLength lists rate, frames and seconds. A rate of 0 or a frame count of -1 leaves that
  // setting open: {8000, -1, 0.25} gives 0.25 * 8000 = 2000 frames, while {0, 7} takes 48000 from
  // the first file and keeps its own 7 frames.
  const struct {
    const char* what;
    RenderLength length;
    bool with_files;
    int32_t rate;
    uint32_t frames;
  } cases[] = {
      {"nothing given: one second at 44100", {}, false, 44100, 44100},
      {"--seconds at --rate", {8000, -1, 0.25}, false, 8000, 2000},
      {"the first file's rate, the longest file's length", {}, true, 48000, 300},
      {"--frames over the files", {0, 7}, true, 48000, 7},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    const se_host::RenderPlan plan =
        se_host::PlanRender(c.length, pins, c.with_files ? files : std::vector<InputArgument>{},
                            c.with_files ? facts : std::vector<InputFacts>{}, {}, "");
    EXPECT_EQ(plan.settings.sample_rate, c.rate);
    EXPECT_EQ(plan.settings.frames, c.frames);
  }
}

TEST(RenderPlan, LengthsThatGiveNoRenderAreRefused) {
  const std::vector<PinDescription> pins = Pins();
  try {
    // A billionth of a second at 44100 Hz is about 0.00004 of a frame, which leaves no whole one.
    se_host::PlanRender({44100, -1, 1e-9}, pins, {}, {}, {}, "");
    // Reached only when PlanRender returns instead of throwing; without it a plan that should be
    // refused would pass unnoticed.
    ADD_FAILURE() << "a length of no frame was planned";
  } catch (const se_host::RenderError& error) {
    // The flag tells a bad option from bad input: it is set for a length the user asked for, and
    // clear below, where the options are fine and the file holds no frames.
    EXPECT_TRUE(error.usage);
    EXPECT_NE(error.message.find("--seconds 1e-09 at 44100 Hz gives no whole frame"),
              std::string::npos)
        << error.message;
  }
  try {
    se_host::PlanRender({}, pins, {File(pins[0], "a.wav")}, {{44100, 0}}, {}, "");
    ADD_FAILURE() << "a render of empty files was planned";
  } catch (const se_host::RenderError& error) {
    EXPECT_FALSE(error.usage);
    EXPECT_NE(error.message.find("every input file is empty"), std::string::npos);
  }
}

TEST(RenderPlan, InputsAreToldTheirStatusAtClockZeroUnlessTheScheduleSaysSo) {
  const std::vector<PinDescription> pins = Pins();
  // A constant, a sine, nothing; the schedule sets C at clock 0 and A later.
  const std::vector<InputArgument> inputs = {Generated(pins[0], "const:1"),
                                             Generated(pins[1], "sine:100")};
  // C has no input argument at all, yet the schedule may still set its status.
  const std::vector<ScheduledChange> schedule = {Change(0, 2, PS_CHANGED_ONCE, 1),
                                                 Change(50, 0, PS_STREAMING, 2)};
  // The facts are empty because both inputs are generated, and the length comes from the 100
  // frames asked for.
  const se_host::RenderPlan plan = se_host::PlanRender({0, 100}, pins, inputs, {}, schedule, "");
  std::vector<std::vector<uint32_t>> changes;
  // Flattened to plain numbers, since vectors of them compare and print without help; the casts
  // give all three one type.
  for (const ScheduledChange& c : plan.changes) {
    changes.push_back({c.clock, static_cast<uint32_t>(c.pin), static_cast<uint32_t>(c.status)});
  }
  // The constant is told static and the sine streaming, both at clock 0. C appears once, with the
  // schedule's status and no assumed one beside it. A keeps its assumed status at 0 because its
  // own change comes only at 50.
  EXPECT_EQ(changes, (std::vector<std::vector<uint32_t>>{{0, 0, PS_STATIC},
                                                         {0, 1, PS_STREAMING},
                                                         {0, 2, PS_CHANGED_ONCE},
                                                         {50, 0, PS_STREAMING}}));
}

TEST(RenderPlan, NotesSayWhatWasAssumedOnceEach) {
  const std::vector<PinDescription> pins = Pins();
  const std::vector<InputArgument> inputs = {File(pins[0], "a.wav"), Generated(pins[1], "noise")};
  std::vector<ScheduledChange> schedule;
  for (std::size_t line = 1; line <= 5; ++line) {
    schedule.push_back(Change(static_cast<uint32_t>(90 + line * 10), 1, PS_STATIC, line));
  }
  // The 44100 asked for differs from the file's 22050, and the file's 40 frames leave 80 of the
  // 120 silent. The facts have one entry, for the file; the noise on B has none and causes no
  // note.
  const se_host::RenderPlan plan =
      se_host::PlanRender({44100, 120}, pins, inputs, {{22050, 40}}, schedule, "ev.txt");
  const std::vector<std::string> expected = {
      "a.wav is at 22050 Hz and the render at 44100 Hz: its samples are used as they are",
      "a.wav holds 40 frames; the last 80 of the render's 120 read silence",
      "--events ev.txt line 3: clock 120 lies past the render's last sample (119); it and 2 "
      "more changes past it are not sent",
      "input C is given nothing and reads silence (give it -i C=FILE or -i C=gen:SIGNAL)"};
  // The exact count is what catches a note given twice or one too many, such as one for each late
  // change. It also has to stop the test on a mismatch, since the loop indexes both lists.
  ASSERT_EQ(plan.notes.size(), expected.size());
  for (std::size_t i = 0; i < expected.size(); ++i) {
    EXPECT_NE(plan.notes[i].find(expected[i]), std::string::npos) << plan.notes[i];
  }
}

}  // namespace
