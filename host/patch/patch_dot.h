// A patch as a graph for Graphviz: a box per module (with the blocks it ran and slept), an edge
// per wire (dashed when it delays by one block), and the files and signals at its edges.
#ifndef SE_HOST_PATCH_DOT_H
#define SE_HOST_PATCH_DOT_H

#include <string>

#include "patch_engine.h"
#include "patch_graph.h"

namespace se_host {

std::string PatchDot(const ResolvedPatch& patch, const PatchSummary& summary);

}  // namespace se_host

#endif  // SE_HOST_PATCH_DOT_H
