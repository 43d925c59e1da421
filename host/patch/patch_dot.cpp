/*
 * Builds the DOT text in one string: module boxes first, then wires, feeds and taps. Nodes are
 * named by index (m0, feed0, tap0), so equal names stay apart and edges find their box; names and
 * files appear only in labels, through Quoted.
 */
#include "patch_dot.h"

namespace se_host {
namespace {

// A DOT string: quotes and backslashes escaped.
std::string Quoted(const std::string& text) {
  std::string quoted = "\"";
  for (char c : text) {
    if (c == '"' || c == '\\') quoted += '\\';
    // A line break becomes a backslash and an n, which Graphviz draws as a new line in the label.
    quoted += c == '\n' ? std::string("\\n") : std::string(1, c);
  }
  return quoted + "\"";
}

// Indexes unchecked, so the pin must belong to this patch and its number be 0 or more.
std::string PinName(const ResolvedPatch& patch, const PatchPin& pin) {
  return patch.pins[pin.module][static_cast<std::size_t>(pin.pin)].name;
}

}  // namespace

std::string PatchDot(const ResolvedPatch& patch, const PatchSummary& summary) {
  std::string dot = "digraph patch {\n  rankdir=LR;\n  node [shape=box];\n";
  for (std::size_t m = 0; m < patch.instances.size(); ++m) {
    std::string label = patch.instances[m];
    // With a shorter summary, such as an empty one, the remaining boxes show the name alone.
    if (m < summary.modules.size()) {
      label += "\nran " + std::to_string(summary.modules[m].blocks_run) + ", slept " +
               std::to_string(summary.modules[m].blocks_slept) + " blocks";
    }
    dot += "  m" + std::to_string(m) + " [label=" + Quoted(label) + "];\n";
  }
  for (const PatchWire& wire : patch.wires) {
    dot += "  m" + std::to_string(wire.from.module) + " -> m" + std::to_string(wire.to.module) +
           " [label=" + Quoted(PinName(patch, wire.from) + " -> " + PinName(patch, wire.to)) +
           (wire.delay ? ", style=dashed" : "") + "];\n";
  }
  for (std::size_t f = 0; f < patch.feeds.size(); ++f) {
    const PatchFeed& feed = patch.feeds[f];
    dot += "  feed" + std::to_string(f) + " [shape=ellipse, label=" + Quoted(feed.source) +
           "];\n  feed" + std::to_string(f) + " -> m" + std::to_string(feed.pin.module) +
           " [label=" + Quoted(PinName(patch, feed.pin)) + "];\n";
  }
  // A tapped input's edge also runs from the module to the file.
  for (std::size_t t = 0; t < patch.taps.size(); ++t) {
    const PatchTap& tap = patch.taps[t];
    dot += "  tap" + std::to_string(t) + " [shape=note, label=" + Quoted(tap.file) + "];\n  m" +
           std::to_string(tap.pin.module) + " -> tap" + std::to_string(t) +
           " [label=" + Quoted(PinName(patch, tap.pin)) + "];\n";
  }
  return dot + "}\n";
}

}  // namespace se_host
