// The floor of any routine that loads two sample streams and stores one: out = a + b, built with
// the same instruction set and loop shape as the gate kernel it is compared with.
#ifndef BENCH_VECTOR_FLOOR_H
#define BENCH_VECTOR_FLOOR_H

#include <cstdint>
#include <string>

namespace se_bench {

using VectorFloor = void (*)(const float* a, const float* b, float* out, int32_t n);

// The floor for the gate kernel named `kernel_name` ("avx2", "sse2" or "portable").
VectorFloor FloorFor(const std::string& kernel_name);

}  // namespace se_bench

#endif  // BENCH_VECTOR_FLOOR_H
