// What a render will do, decided before the module runs: its rate and length, the statuses
// every audio input is told at clock 0, and what it assumed, for the user.
#ifndef SE_HOST_RENDER_PLAN_H
#define SE_HOST_RENDER_PLAN_H

#include <cstdint>
#include <string>
#include <utility>
#include <vector>

#include "event_schedule.h"
#include "module_description.h"
#include "render_arguments.h"
#include "render_engine.h"

namespace se_host {

// A render refused: a usage error (the command line or a text the user wrote) or a failure
// (a file, the plug-in). The message is kept whole: names may hold any byte.
struct RenderError {
  RenderError(bool is_usage, std::string text) : usage(is_usage), message(std::move(text)) {}
  bool usage;
  std::string message;
};

constexpr int32_t kDefaultSampleRate = 44100;

struct RenderLength {
  int32_t rate = 0;     // 0: the first input file's, else kDefaultSampleRate
  int64_t frames = -1;  // -1: from `seconds`, else the longest input file, else one second
  double seconds = -1.0;
  int32_t block = 256;
  bool random_split = false;
  uint64_t seed = 1;
  int32_t offset = 0;
};

// What an input file holds, as far as the plan needs it.
struct InputFacts {
  int sample_rate = 0;
  uint64_t frames = 0;
};

struct RenderPlan {
  RenderSettings settings;
  // The statuses told at clock 0, then the schedule's changes.
  std::vector<ScheduledChange> changes;
  // What the render assumed or will leave out, one line each, for stderr.
  std::vector<std::string> notes;
};

// `facts` holds one entry per input of `inputs` that reads a file, in order. Throws RenderError.
RenderPlan PlanRender(const RenderLength& length, const std::vector<PinDescription>& pins,
                      const std::vector<InputArgument>& inputs,
                      const std::vector<InputFacts>& facts,
                      const std::vector<ScheduledChange>& schedule, const std::string& events_path);

}  // namespace se_host

#endif  // SE_HOST_RENDER_PLAN_H
