// Checks of `main`: two modules of one library are independent, and a module given a null host
// callback still works.
#include <atomic>
#include <chrono>
#include <thread>

#include "check.h"
#include "check_support.h"

namespace se_validate {
namespace {
constexpr uint32_t kMainFrames = 2048;

}  // namespace

CheckResult MainIndependentModules(const Subject& subject, const CheckContext& context) {
  Step("creating two modules");
  {
    se_host::TestHost first, second;
    std::string error;
    if (!subject.Create(first, &error) || !subject.Create(second, &error)) return Failed(error);
    if (first.Descriptor() == second.Descriptor()) {
      return Failed("two calls of `main` answered the same descriptor address");
    }
  }

  // Each module alone, then both at once block by block: each must do what it did alone.
  std::mt19937_64 random(context.seed);
  const uint32_t frames = 2048;
  const Stream streams[2] = {ConsistentStream(subject, frames, random),
                             ConsistentStream(subject, frames, random)};
  const Layout layouts[2] = {Split(RandomBlocks(frames, 256, random)),
                             Split(RandomBlocks(frames, 256, random))};
  std::optional<RunResult> alone[2];
  std::string error;
  for (int i = 0; i < 2; ++i) {
    Step("running each module alone");
    alone[i] = RunStream(subject, streams[i], layouts[i], &error);
    if (!alone[i]) return Failed(error);
  }
  Step("running two modules side by side");
  StreamRun first(subject, streams[0], layouts[0]), second(subject, streams[1], layouts[1]);
  if (!first.Start(&error) || !second.Start(&error)) return Failed(error);
  while (!first.Done() || !second.Done()) {
    first.Step();
    second.Step();
  }
  const RunResult together[2] = {first.Finish(), second.Finish()};
  for (int i = 0; i < 2; ++i) {
    const std::string difference = CompareRuns(subject, *alone[i], together[i]);
    if (!difference.empty()) {
      return Failed(std::string(i == 0 ? "the first" : "the second") +
                    " module did not do alone what it did beside another: " + difference);
    }
  }
  // Different modules may be entered from different threads at once: each must still do what it
  // does alone (a module that keeps scratch memory in a static does not). Long blocks, each
  // started by both threads together, so that the two block routines overlap.
  const uint32_t long_frames = 16384;
  const Stream long_streams[2] = {ConsistentStream(subject, long_frames, random),
                                  ConsistentStream(subject, long_frames, random)};
  const Layout long_blocks = Split(FixedBlocks(long_frames, 512));
  std::optional<RunResult> long_alone[2];
  for (int i = 0; i < 2; ++i) {
    Step("running each module alone in long blocks");
    long_alone[i] = RunStream(subject, long_streams[i], long_blocks, &error);
    if (!long_alone[i]) return Failed(error);
  }
  // Only blocks that really ran at the same time show such sharing, and a loaded machine may give
  // the two threads one core between them: rounds go on until enough blocks overlapped, within a
  // bound of time, and the result says when none did.
  constexpr int kRounds = 24;
  constexpr uint64_t kOverlapsWanted = 256;
  const auto give_up = std::chrono::steady_clock::now() + std::chrono::seconds(4);
  uint64_t overlaps = 0;
  for (int round = 0; round < kRounds ||
                      (overlaps < kOverlapsWanted && std::chrono::steady_clock::now() < give_up);
       ++round) {
    Step("running two modules at once, each on a thread of its own");
    StreamRun runs[2] = {StreamRun(subject, long_streams[0], long_blocks),
                         StreamRun(subject, long_streams[1], long_blocks)};
    if (!runs[0].Start(&error) || !runs[1].Start(&error)) return Failed(error);
    std::atomic<std::size_t> arrived{0};
    std::atomic<int> inside{0};
    std::atomic<uint64_t> overlapped{0};
    auto drive = [&arrived, &inside, &overlapped](StreamRun* run) {
      for (std::size_t block = 1; !run->Done(); ++block) {
        arrived.fetch_add(1);
        while (arrived.load() < 2 * block) std::this_thread::yield();
        // The thread that enters second while the other is still in its block counts the overlap.
        if (inside.fetch_add(1) > 0) overlapped.fetch_add(1);
        run->Step();
        inside.fetch_sub(1);
      }
    };
    std::thread other(drive, &runs[1]);
    drive(&runs[0]);
    other.join();
    overlaps += overlapped.load();
    for (int i = 0; i < 2; ++i) {
      const std::string difference = CompareRuns(subject, *long_alone[i], runs[i].Finish());
      if (!difference.empty()) {
        return Failed(std::string(i == 0 ? "the first" : "the second") +
                      " of two modules run at once on two threads did not do what it did alone "
                      "(does the module keep state in a static?): " +
                      difference);
      }
    }
  }
  if (overlaps == 0) {
    return Passed(
        "two modules run side by side do what each does alone; run on two threads, their blocks "
        "never ran at the same time (the machine gave the threads one core), so state shared "
        "between modules was not tried at once");
  }
  return Passed(
      "two modules run side by side, and at once on two threads, do what each does "
      "alone");
}

CheckResult MainNullCallback(const Subject& subject, const CheckContext& context) {
  Step("creating a module with a null host callback");
  se_host::TestHost host;
  std::string error;
  if (!subject.Library().CreateModule(host, &error, false)) return Failed(error);
  se_host::DescribeModule(host);
  Step("opening it and running blocks with every host call answering 0");
  PinBuffers buffers = BuffersFor(subject, kMainFrames);
  host.Open();
  host.Dispatch(OP_SET_SAMPLE_RATE, 0, 0, 0, 44100.0f);
  host.Dispatch(OP_SET_BLOCK_SIZE, 0, 512);
  BindAudio(subject, host, buffers);
  std::mt19937_64 random(context.seed);
  int32_t position = 0;
  std::size_t blocks = 0;
  for (int32_t frames : RandomBlocks(kMainFrames, 512, random)) {
    host.Process(position, frames);
    position += frames;
    ++blocks;
  }
  host.Dispatch(OP_RESUME);
  Step("closing it");
  host.Close();
  return Passed("with a null host callback the module was created, described, opened, ran " +
                std::to_string(blocks) + " blocks, resumed and closed");
}

}  // namespace se_validate
