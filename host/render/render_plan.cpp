/*
 * Settles what a render will do before any sample is made. PlanRender fixes the rate first, since
 * a length in seconds or a default length depends on it, then the frames, and copies the remaining
 * settings over. It then compares the files and the schedule with those settings and gathers notes
 * on what the user may not expect. Last it puts the initial input statuses ahead of the schedule
 * to form the changes to send. The facts must stand in the order of the file inputs.
 */
#include "render_plan.h"

#include <algorithm>
#include <cmath>
#include <cstdio>

namespace se_host {

namespace {

// A given rate wins, then the first file's, then the default. With files at 48000 and 44100 and no
// rate given, the render runs at 48000 and PlanRender notes the second file.
int32_t Rate(const RenderLength& length, const std::vector<InputFacts>& facts) {
  if (length.rate > 0) return length.rate;
  return facts.empty() ? kDefaultSampleRate : facts.front().sample_rate;
}

// Frames win over seconds, and seconds over the files' lengths; a negative value means not given.
uint32_t Frames(const RenderLength& length, int32_t rate, const std::vector<InputFacts>& facts) {
  if (length.frames >= 0) return static_cast<uint32_t>(length.frames);
  if (length.seconds >= 0) {
    // Rounded to the nearest frame: 0.5 s at 44100 Hz is 22050 frames, while 1e-07 s comes to
    // 0.00441, rounds to 0 and is refused.
    const double frames = std::round(length.seconds * rate);
    if (!(frames >= 1 && frames <= static_cast<double>(UINT32_MAX))) {
      char seconds[32];  // as given: to_string would print 1e-07 as 0.000000
      std::snprintf(seconds, sizeof seconds, "%g", length.seconds);
      throw RenderError(true, std::string("--seconds ") + seconds + " at " + std::to_string(rate) +
                                  " Hz gives no whole frame or too many (1 to 4294967295)");
    }
    return static_cast<uint32_t>(frames);
  }
  // Without files there is no length to follow, so the render lasts one second: as many frames as
  // the rate.
  if (facts.empty()) return static_cast<uint32_t>(rate);
  uint64_t longest = 0;
  // The longest file sets the length, so none is cut short unless the limit of 32 bits below
  // applies; shorter ones end in silence.
  for (const InputFacts& file : facts) longest = std::max(longest, file.frames);
  if (longest == 0) {
    throw RenderError(false,
                      "every input file is empty, so there is nothing to render; give --frames "
                      "or --seconds");
  }
  return static_cast<uint32_t>(std::min<uint64_t>(longest, UINT32_MAX));
}

// A host tells each audio input its status before the first sample: a constant signal is
// static, anything else streaming. A schedule's own change at clock 0 for that pin stands
// instead.
std::vector<ScheduledChange> WithInitialStatuses(const std::vector<ScheduledChange>& scheduled,
                                                 const std::vector<PinDescription>& pins,
                                                 const std::vector<InputArgument>& inputs) {
  std::vector<ScheduledChange> changes;
  for (const PinDescription& pin : pins) {
    if (pin.datatype != DT_AUDIO || pin.direction != DIR_IN) continue;
    bool scheduled_at_zero = false;
    for (const ScheduledChange& change : scheduled) {
      scheduled_at_zero |= change.clock == 0 && change.pin == pin.index;
    }
    if (scheduled_at_zero) continue;
    ScheduledChange change;
    change.pin = pin.index;
    // Also right for an input given nothing, since the silence it reads is constant.
    change.status = PS_STATIC;
    for (const InputArgument& input : inputs) {
      // Compared by address, so `inputs` must have been parsed against this very vector of pins.
      if (input.pin == &pin && !(input.generated && IsConstantSignal(input.wave))) {
        change.status = PS_STREAMING;
      }
    }
    changes.push_back(change);
  }
  // The initial statuses go in front because Render sends the changes in order.
  changes.insert(changes.end(), scheduled.begin(), scheduled.end());
  return changes;
}

}  // namespace

RenderPlan PlanRender(const RenderLength& length, const std::vector<PinDescription>& pins,
                      const std::vector<InputArgument>& inputs,
                      const std::vector<InputFacts>& facts,
                      const std::vector<ScheduledChange>& schedule,
                      const std::string& events_path) {
  RenderPlan plan;
  RenderSettings& settings = plan.settings;
  settings.sample_rate = Rate(length, facts);
  settings.frames = Frames(length, settings.sample_rate, facts);
  settings.block_size = length.block;
  settings.random_split = length.random_split;
  settings.seed = length.seed;
  settings.buffer_offset = length.offset;

  // Counts only the file inputs, as `facts` has no entry for a generated one.
  std::size_t file = 0;
  for (const InputArgument& input : inputs) {
    if (input.generated) continue;
    const InputFacts& facts_of = facts.at(file++);
    if (facts_of.sample_rate != settings.sample_rate) {
      plan.notes.push_back(input.path + " is at " + std::to_string(facts_of.sample_rate) +
                           " Hz and the render at " + std::to_string(settings.sample_rate) +
                           " Hz: its samples are used as they are, not resampled");
    }
    // A file of 30000 frames in a render of 44100 is noted as leaving the last 14100 silent.
    if (facts_of.frames < settings.frames) {
      plan.notes.push_back(input.path + " holds " + std::to_string(facts_of.frames) +
                           " frames; the last " +
                           std::to_string(settings.frames - facts_of.frames) + " of the render's " +
                           std::to_string(settings.frames) + " read silence");
    }
  }
  // One line for all the changes past the end, not one per change.
  std::size_t past = 0;
  // Points at the change with the lowest line number, not the lowest clock, so the note leads to
  // the first such line in the events file.
  const ScheduledChange* first_past = nullptr;
  for (const ScheduledChange& change : schedule) {
    if (change.clock < settings.frames) continue;
    if (!first_past || change.line < first_past->line) first_past = &change;
    ++past;
  }
  if (first_past) {
    // Three changes past the end read "it and 2 more changes past it are not sent"; with just one
    // this text is not used.
    const std::string more = std::to_string(past - 1) + " more change" + (past == 2 ? "" : "s");
    plan.notes.push_back(
        "--events " + events_path + " line " + std::to_string(first_past->line) + ": clock " +
        std::to_string(first_past->clock) + " lies past the render's last sample (" +
        std::to_string(settings.frames - 1) + "); " +
        (past == 1 ? "it is not sent" : "it and " + more + " past it are not sent"));
  }
  for (const PinDescription& pin : pins) {
    if (pin.datatype != DT_AUDIO || pin.direction != DIR_IN) continue;
    bool given = false;
    for (const InputArgument& input : inputs) given |= input.pin == &pin;
    if (given) continue;
    // The suggested -i text is built by PinArgument from all the pins, not from the bare name.
    const std::string argument = PinArgument(pin, pins, kInputPinsMeant);
    plan.notes.push_back("input " + ShownText(pin.name) + " is given nothing and reads silence" +
                         " (give it -i " + argument + "=FILE or -i " + argument + "=gen:SIGNAL)");
  }
  // Done after the notes, so that those speak only of changes the user scheduled.
  plan.changes = WithInitialStatuses(schedule, pins, inputs);
  return plan;
}

}  // namespace se_host
