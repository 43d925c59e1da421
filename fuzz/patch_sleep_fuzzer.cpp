// Random patches of lawful modules (ours, and the test fixtures this build has), fed signals whose
// samples agree with their statuses and random schedules of other pin changes, each run with
// quiet modules asleep and with every module every block: any bit or report apart is a finding.
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "byte_reader.h"
#include "patch_engine.h"
#include "patch_file.h"
#include "patch_graph.h"
#include "plugin_library.h"

namespace {

using se_fuzz::ByteReader;

struct Kind {
  std::unique_ptr<se_host::PluginLibrary> library;
  std::vector<se_host::PinDescription> pins;
};

// Every plug-in of the palette, loaded and described once.
const std::vector<Kind>& Palette() {
  static const std::vector<Kind> kinds = [] {
    std::vector<Kind> loaded;
    const std::string list = SE_PATCH_PALETTE;
    std::size_t start = 0;
    while (start < list.size()) {
      // With no '|' left, find gives npos and min turns it into list.size(), so the last path is
      // taken whole. For "a|bc" the first pass takes 0 to 1, the second 2 to 4, and start becomes
      // 5, which ends the loop.
      const std::size_t end = std::min(list.find('|', start), list.size());
      const std::string path = list.substr(start, end - start);
      start = end + 1;
      std::string error;
      Kind kind;
      kind.library = se_host::PluginLibrary::Load(path, &error);
      se_host::TestHost host;
      // A palette entry that fails to load or create stops the process, since patches decoded from
      // a shorter palette would pick other modules for the same bytes.
      if (!kind.library || !kind.library->CreateModule(host, &error)) {
        std::fprintf(stderr, "patch_sleep: %s\n", error.c_str());
        std::abort();
      }
      kind.pins = se_host::DescribeModule(host).pins;
      loaded.push_back(std::move(kind));
    }
    return loaded;
  }();
  return kinds;
}

// Index m means the same module in kinds and in file.modules, where its name is "m" followed by m.
// PinText and the wires rely on that name.
struct Decoded {
  se_host::PatchFile file;
  std::vector<std::size_t> kinds;  // by module
  se_host::PatchRequest request;
};

std::string PinText(std::size_t module, int32_t pin) {
  return "m" + std::to_string(module) + "." + std::to_string(pin);
}

// An audio input fed from outside: stretches that stream noise or hold a value, each told by a
// pin change at its first sample.
void Feed(ByteReader& in, Decoded& patch, std::size_t module, int32_t pin, uint32_t frames) {
  se_host::PatchFeedSource feed;
  feed.pin = {module, pin};
  feed.samples.resize(frames);
  // 0.0f and -0.0f compare equal as floats but differ in their bits, and the final comparison is
  // by bits.
  const float kHeld[] = {0.0f, -0.0f, 1.0f, 0.5f, -3.0f};
  uint32_t at = 0;
  while (at < frames) {
    // The 1 + makes each stretch advance, so the loop ends. A stretch may overshoot: with 100
    // frames, at 90 and length 40, the loop below writes 10 samples and at becomes 130.
    const uint32_t length = 1 + in.Below(frames);
    const uint8_t kind = in.Byte() % 3;  // PS_STATIC, PS_CHANGED_ONCE, PS_STREAMING
    const float held = in.Pick(kHeld);
    patch.file.events.push_back(
        {std::to_string(at) + " " + PinText(module, pin) + " " + std::to_string(kind), {}});
    for (uint32_t i = at; i < frames && i < at + length; ++i) {
      // Noise takes one byte a sample, giving values from -128 / 64 = -2 to 127 / 64 = 1.984375.
      feed.samples[i] =
          kind == PS_STREAMING ? static_cast<float>(static_cast<int>(in.Byte()) - 128) / 64 : held;
    }
    at += length;
  }
  patch.request.feeds.push_back(std::move(feed));
}

Decoded Decode(ByteReader& in) {
  Decoded patch;
  se_host::RenderSettings& settings = patch.request.settings;
  settings.frames = 1 + in.Below(4096);
  settings.block_size = 1 + static_cast<int32_t>(in.Below(512));
  settings.random_split = in.Byte() % 2;
  settings.seed = in.Byte();
  settings.buffer_offset = static_cast<int32_t>(in.Below(17));
  const std::size_t count = 1 + in.Below(6);
  // Kinds are drawn for all modules before any wiring, because a delayed wire may come from a
  // module later in the file.
  for (std::size_t m = 0; m < count; ++m) {
    patch.kinds.push_back(in.Below(static_cast<uint32_t>(Palette().size())));
    patch.file.modules.push_back({"m" + std::to_string(m), "", 0, {}});
  }
  for (std::size_t m = 0; m < count; ++m) {
    for (const se_host::PinDescription& pin : Palette()[patch.kinds[m]].pins) {
      if (pin.direction != DIR_IN) continue;
      // 0 asks for an undelayed wire and 1 for a delayed one. 2 feeds an audio pin and 3 leaves it
      // alone, while a pin of another datatype gets scheduled events for both.
      const uint8_t choice = in.Byte() % 4;
      // A wire from an output of the same datatype: undelayed only from a module earlier in
      // the file, so that no loop forms without a delay.
      if (choice < 2) {
        const bool delay = choice == 1;
        // Of 4 modules, module 2 can take an undelayed wire from 0 or 1, and a delayed one from 0
        // to 3, itself included.
        const std::size_t from = in.Below(static_cast<uint32_t>(delay ? count : m));
        if (!delay && m == 0) continue;
        for (const se_host::PinDescription& out : Palette()[patch.kinds[from]].pins) {
          // The deciding byte is read only for outputs that match, and the first one with an odd
          // byte is wired. The break then keeps an input to one wire at most; if no byte is odd,
          // the input stays unwired.
          if (out.direction == DIR_OUT && out.datatype == pin.datatype && in.Byte() % 2) {
            se_host::PatchWireEntry wire;
            wire.from = {"m" + std::to_string(from), std::to_string(out.index), {}};
            wire.to.push_back({"m" + std::to_string(m), std::to_string(pin.index), {}});
            wire.delay = delay;
            patch.file.wires.push_back(wire);
            break;
          }
        }
      } else if (choice == 2 && pin.datatype == DT_AUDIO) {
        Feed(in, patch, m, pin.index, settings.frames);
      } else if (pin.datatype != DT_AUDIO) {
        // The values written run from -100 to 155, each with one of the three statuses.
        for (uint32_t c = in.Below(4); c > 0; --c) {
          patch.file.events.push_back({std::to_string(in.Below(settings.frames)) + " " +
                                           PinText(m, pin.index) + " " +
                                           std::to_string(in.Byte() % 3) + " " +
                                           std::to_string(static_cast<int>(in.Byte()) - 100),
                                       {}});
        }
      }
    }
  }
  // Audio outputs are tapped whether or not they are also wired onward, so a difference shows at
  // the module that made it and not only where it reaches the end of a chain.
  for (std::size_t m = 0; m < count; ++m) {
    for (const se_host::PinDescription& pin : Palette()[patch.kinds[m]].pins) {
      if (pin.datatype == DT_AUDIO && pin.direction == DIR_OUT) {
        patch.file.outputs.push_back({{"m" + std::to_string(m), std::to_string(pin.index), {}},
                                      "out" + std::to_string(patch.file.outputs.size()),
                                      {}});
      }
    }
  }
  return patch;
}

// Each call creates new modules in new hosts, so nothing a module keeps from one run can reach the
// other. The pointers only borrow from hosts, which has to stay alive until RunPatch returns.
se_host::PatchResult Run(const Decoded& patch, const se_host::ResolvedPatch& resolved, bool sleep) {
  std::vector<std::unique_ptr<se_host::TestHost>> hosts;
  std::vector<se_host::TestHost*> pointers;
  for (std::size_t kind : patch.kinds) {
    hosts.push_back(std::make_unique<se_host::TestHost>());
    std::string error;
    if (!Palette()[kind].library->CreateModule(*hosts.back(), &error)) {
      std::fprintf(stderr, "patch_sleep: %s\n", error.c_str());
      std::abort();
    }
    pointers.push_back(hosts.back().get());
  }
  // The request is copied so that both runs start from the same settings and feeds, and sleep is
  // the one field that differs between them.
  se_host::PatchRequest request = patch.request;
  request.sleep = sleep;
  request.timed = false;
  return se_host::RunPatch(pointers, resolved, request);
}

[[noreturn]] void Finding(const std::string& what) {
  std::fprintf(stderr, "patch_sleep: asleep and awake differ: %s\n", what.c_str());
  std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  ByteReader in(data, size);
  Decoded patch = Decode(in);
  std::vector<std::vector<se_host::PinDescription>> pins;
  for (std::size_t kind : patch.kinds) pins.push_back(Palette()[kind].pins);
  se_host::ResolvedPatch resolved;
  se_host::PatchError error;
  // An input fed twice, or a schedule line a pin refuses: not a patch to compare.
  if (!se_host::ResolvePatch(patch.file, pins, &resolved, &error)) return 0;

  // Both runs share one resolved patch, so a difference cannot come from resolving it twice.
  const se_host::PatchResult asleep = Run(patch, resolved, true);
  const se_host::PatchResult awake = Run(patch, resolved, false);
  for (std::size_t t = 0; t < awake.tapped.size(); ++t) {
    const std::vector<float>& a = asleep.tapped[t];
    const std::vector<float>& b = awake.tapped[t];
    // The size test comes first so that memcmp does not read past the shorter run. Comparing bits
    // lets a NaN match the same NaN and tells 0.0f from -0.0f.
    if (a.size() != b.size() || std::memcmp(a.data(), b.data(), a.size() * sizeof(float)) != 0) {
      Finding("samples of " + resolved.instances[resolved.taps[t].pin.module] + "." +
              std::to_string(resolved.taps[t].pin.pin));
    }
  }
  // Reports are compared even when the samples agree, since a module can report differently while
  // sounding the same.
  for (std::size_t m = 0; m < awake.modules.size(); ++m) {
    if (asleep.modules[m].reports != awake.modules[m].reports) {
      Finding("reports of " + resolved.instances[m]);
    }
  }
  return 0;
}
