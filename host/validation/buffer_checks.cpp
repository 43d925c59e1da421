// Checks of what a block does to the host's buffers: in place and separate, the guard zones
// around each block, and special sample values.
#include <cfloat>
#include <cstring>

#include "check.h"
#include "check_support.h"

namespace se_validate {
namespace {

// Every stream here is this long. kHead in the special-value check must stay below it, or Tail
// would have nothing left to compare.
constexpr uint32_t kFrames = 2048;

// Copies the bit pattern instead of converting the number: 0x7f800000 becomes infinity, not
// 2139095040.
float FromBits(uint32_t bits) {
  float sample;
  std::memcpy(&sample, &bits, sizeof sample);
  return sample;
}

// The samples from index `from` to the end; `from` must not exceed the size.
std::vector<float> Tail(const std::vector<float>& samples, uint32_t from) {
  return std::vector<float>(samples.begin() + from, samples.end());
}

}  // namespace

// Runs the same stream twice for each pairing of an output with an input, once with separate
// buffers and once with the output on the input's buffer, and compares that output. An output
// needs only one input that works; pairings that differ are named in the result without failing
// the check. A module that writes to an input's buffer in the separate run fails at once.
CheckResult ProcessInPlace(const CheckContext& context) {
  SubjectOrFailure loaded(context);
  if (!loaded) return loaded.failure;
  const Subject& subject = *loaded.subject;
  const std::vector<int32_t> inputs = subject.Pins(DIR_IN, true);
  const std::vector<int32_t> outputs = subject.Pins(DIR_OUT, true);
  if (inputs.empty() || outputs.empty()) {
    return Skipped("the module has no audio input and output to share a buffer");
  }
  // The stream and the block sizes are drawn from this one generator, so the order of the two
  // draws is part of what a seed reproduces.
  std::mt19937_64 random(context.seed);
  const Stream stream = ConsistentStream(subject, kFrames, random);
  // Drawn once and used for both layouts of every pairing, so a difference cannot come from
  // another block split.
  const std::vector<int32_t> blocks = RandomBlocks(kFrames, 512, random);

  // Separate buffers: the output starts as a copy of the input it will share in place, so the
  // two runs start from the same samples; the inputs stay as the host wrote them.
  // Every pairing costs two runs: on a module with many pins, once an output has an input that
  // works, a few more pairings show whether others differ, and the rest are left untried.
  constexpr std::size_t kPairingsAfterOneWorks = 4;
  std::string fine, differs, error;
  std::size_t untried = 0;
  for (int32_t output : outputs) {
    std::string first_difference;
    bool some_input_works = false;
    std::size_t tried = 0;
    for (int32_t input : inputs) {
      // Both conditions are needed: until some input works the search goes on, however many have
      // been tried. With 10 inputs and the first one working, 4 are tried and 6 counted as
      // untried; if only the sixth works, the loop stops after it with 4 untried.
      if (some_input_works && tried >= kPairingsAfterOneWorks) {
        untried += inputs.size() - tried;
        break;
      }
      ++tried;
      Layout separate = Split(blocks);
      separate.output_fill[output] = stream.inputs.at(input);
      Step("separate buffers");
      const auto apart = RunStream(subject, stream, separate, &error);
      if (!apart) return Failed(error);
      // Compares each input buffer after the run with what the stream put there. This has to use
      // the separate run, since in place the shared input is overwritten by design.
      for (const auto& [pin, samples] : apart->inputs) {
        const long at = FirstDifference(stream.inputs.at(pin), samples);
        if (at >= 0) {
          return Failed("with separate buffers the block wrote " + subject.PinName(pin) +
                        "'s buffer at sample " + std::to_string(at) + " (" +
                        Bits(stream.inputs.at(pin)[static_cast<std::size_t>(at)]) + " became " +
                        Bits(samples[static_cast<std::size_t>(at)]) +
                        "); a module writes its outputs only");
        }
      }
      Layout shared = Split(blocks);
      shared.shared[output] = input;
      Step("an output in place on an input's buffer");
      const auto together = RunStream(subject, stream, shared, &error);
      if (!together) return Failed(error);
      // Copies cut down to the output under test, so that a difference in another output is not
      // charged to this pairing. The other fields stay as the runs left them.
      RunResult one_output_apart = *apart, one_output_together = *together;
      one_output_apart.outputs = {{output, apart->outputs.at(output)}};
      one_output_together.outputs = {{output, together->outputs.at(output)}};
      const std::string difference = CompareRuns(subject, one_output_apart, one_output_together);
      const std::string pairing = subject.PinName(output) + " on " + subject.PinName(input);
      if (difference.empty()) {
        some_input_works = true;
        fine += (fine.empty() ? "" : ", ") + pairing;
      } else {
        differs += (differs.empty() ? "" : ", ") + pairing;
        // Only the first difference is kept, to explain a failure if no input works for this
        // output.
        if (first_difference.empty()) first_difference = pairing + ": " + difference;
      }
    }
    // `inputs` is not empty here, so at least one pairing was tried and first_difference is filled
    // in.
    if (!some_input_works) {
      return Failed("in place on no input's buffer does " + subject.PinName(output) +
                    " give what it gives with separate buffers; " + first_difference);
    }
  }
  return Passed("in place gives the separate-buffer bits and reports for " + fine +
                (differs.empty() ? "" : "; not for " + differs + ", which a host must avoid") +
                (untried ? "; " + std::to_string(untried) + " more pairings not tried" : "") +
                "; separate inputs stay unwritten");
}

// Runs one stream in random blocks with 64 guard samples on each side and passes when the run
// reports no fault.
CheckResult ProcessGuardZones(const CheckContext& context) {
  SubjectOrFailure loaded(context);
  if (!loaded) return loaded.failure;
  const Subject& subject = *loaded.subject;
  std::mt19937_64 random(context.seed);
  const Stream stream = ConsistentStream(subject, kFrames, random);
  Layout layout = Split(RandomBlocks(kFrames, 256, random), 64, 64);
  layout.check_guards = true;
  Step("running blocks between guard zones");
  std::string error;
  const auto run = RunStream(subject, stream, layout, &error);
  // Two separate outcomes: no result means the run itself could not be completed, while a result
  // with a fault means it ran and something was found.
  if (!run) return Failed(error);
  if (!run->fault.empty()) return Failed(run->fault);
  return Passed("no buffer changed outside the block being processed, over " +
                std::to_string(layout.blocks.size()) + " blocks with 64 guard samples each side");
}

// Checks that special values leave no trace once the input is ordinary again. Three streams differ
// in their first half and agree in the second, so only what the module remembers can make their
// second halves differ. The two ordinary streams are compared first, to learn whether the module
// has such memory at all; only if they agree is the third held to them.
CheckResult ProcessSpecialValues(const CheckContext& context) {
  SubjectOrFailure loaded(context);
  if (!loaded) return loaded.failure;
  const Subject& subject = *loaded.subject;
  const std::vector<int32_t> inputs = subject.Pins(DIR_IN, true);
  if (inputs.empty()) return Skipped("the module has no audio input");

  static const uint32_t kSpecial[] = {
      0x7fc00000u, 0xffc00000u, 0x7f800001u, 0x7fa5a5a5u,  // NaNs: quiet, negative, signalling
      0x7f800000u, 0xff800000u,                            // infinities
      0x00000000u, 0x80000000u,                            // signed zeros
      0x00000001u, 0x007fffffu, 0x80000001u, 0x807fffffu,  // denormals
      0x00800000u, 0x7f7fffffu, 0xff7fffffu,               // smallest normal, largest finite
  };
  constexpr uint32_t kHead = 1024;
  std::mt19937_64 random(context.seed);
  // All three runs use these blocks, so their inputs are all that differs.
  const std::vector<int32_t> blocks = RandomBlocks(kFrames, 256, random);

  // Three streams that share their ordinary second half: after ordinary noise, after other
  // ordinary noise, and after special values. All inputs stream throughout.
  Stream streams[3];
  for (Stream& stream : streams) {
    stream.frames = kFrames;
    for (int32_t input : inputs) stream.events.push_back({0, input, PS_STREAMING, 0});
  }
  for (int32_t input : inputs) {
    std::vector<float> tail(kFrames);
    for (uint32_t at = 0; at < kFrames; ++at) {
      tail[at] = static_cast<float>(static_cast<double>(random() >> 11) / 4503599627370496.0 - 0.5);
    }
    for (int s = 0; s < 3; ++s) {
      std::vector<float> samples = tail;
      for (uint32_t at = 0; at < kHead; ++at) {
        if (s == 2) {
          // Runs of one special value, then a mix of all of them.
          const std::size_t count = sizeof kSpecial / sizeof kSpecial[0];
          // The table has 15 entries, so samples 0 to 239 hold each value for 16 samples in turn
          // (sample 35 gets entry 2), and samples 240 to 1023 pick entries at random. The runs
          // show a value on its own, the mix shows quick changes between them.
          const std::size_t which = at < 16 * count ? at / 16 : random() % count;
          samples[at] = FromBits(kSpecial[which]);
        } else {
          samples[at] = static_cast<float>(
              static_cast<double>(random() >> 11) / 4503599627370496.0 * 2.0 - 1.0);
        }
      }
      streams[s].inputs[input] = std::move(samples);
    }
  }
  std::optional<RunResult> runs[3];
  const char* kSteps[] = {"ordinary input", "other ordinary input",
                          "NaN, infinities, signed zeros and denormals in"};
  std::string error;
  for (int s = 0; s < 3; ++s) {
    Step(kSteps[s]);
    runs[s] = RunStream(subject, streams[s], Split(blocks), &error);
    if (!runs[s]) return Failed(error);
  }
  // Without outputs there is nothing to compare, so getting through all three runs is the whole
  // result.
  if (runs[0]->outputs.empty()) {
    return Passed(
        "nothing crashed on NaN, infinities, signed zeros and denormals; the module "
        "has no audio output to compare");
  }
  // This loop has to finish over all outputs before the next one starts. If ordinary input alone
  // changes the second half of any output, as a filter or delay would, a difference after special
  // values proves nothing, and the check passes with that said.
  for (const auto& [output, samples] : runs[0]->outputs) {
    const long memory =
        FirstDifference(Tail(samples, kHead), Tail(runs[1]->outputs.at(output), kHead));
    if (memory >= 0) {
      return Passed(
          "nothing crashed on NaN, infinities, signed zeros and denormals; the module "
          "keeps memory of its input (" +
          subject.PinName(output) +
          " differs after two ordinary histories), so its later output is not held to "
          "a fresh module's");
    }
  }
  for (const auto& [output, samples] : runs[0]->outputs) {
    const std::vector<float> fresh = Tail(samples, kHead);
    const std::vector<float> after = Tail(runs[2]->outputs.at(output), kHead);
    // Counted from the start of the second half: 5 here is sample 1029 of the stream.
    const long at = FirstDifference(fresh, after);
    if (at >= 0) {
      return Failed("after NaN, infinities, signed zeros and denormals, " +
                    subject.PinName(output) +
                    " does not return to a fresh module's bits once "
                    "the input is ordinary: " +
                    std::to_string(at) + " samples into ordinary input it is " +
                    Bits(after[static_cast<std::size_t>(at)]) + " instead of " +
                    Bits(fresh[static_cast<std::size_t>(at)]));
    }
  }
  return Passed(
      "nothing crashed on NaN, infinities, signed zeros and denormals, and the output "
      "returned to a fresh module's bits with the first ordinary sample");
}

}  // namespace se_validate
