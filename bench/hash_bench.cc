// Throughput of the content hash on the block size the file hasher reads.
#include <benchmark/benchmark.h>

#include <cstddef>
#include <vector>

#include "scanner/hashing/hasher.h"

namespace {

using twinsift::scanner::metro_finish;
using twinsift::scanner::metro_new;
using twinsift::scanner::metro_update;

// Each iteration updates one shared state with the same block, so the rate measures updating
// alone; the state is finished only once, after the timing loop, and that result is kept from
// being optimised away.
void BM_MetroUpdate(benchmark::State& bench) {
  const std::size_t block_size = static_cast<std::size_t>(bench.range(0));
  std::vector<std::byte> block(block_size);
  // Byte i holds (i * 31 + 7) modulo 256, for example 7, 38 and 69 for the first three, so the
  // input is not all zeros.
  for (std::size_t i = 0; i < block_size; ++i) block[i] = static_cast<std::byte>(i * 31 + 7);
  auto state = metro_new();
  for (auto _ : bench) {
    metro_update(state, block);
    benchmark::DoNotOptimize(state);
  }
  benchmark::DoNotOptimize(metro_finish(state));
  bench.SetBytesProcessed(static_cast<int64_t>(bench.iterations()) *
                          static_cast<int64_t>(block_size));
}
BENCHMARK(BM_MetroUpdate)->Arg(64 * 1024);

// A misaligned start: callers hand over whatever the read returned.
void BM_MetroUpdateOffset(benchmark::State& bench) {
  const std::size_t block_size = 64 * 1024;
  std::vector<std::byte> buffer(block_size + 3);
  auto state = metro_new();
  for (auto _ : bench) {
    // The span starts 3 bytes past the vector's data and still holds exactly 65,536 zero bytes,
    // matching the byte count reported below.
    metro_update(state, std::span(buffer).subspan(3));
    benchmark::DoNotOptimize(state);
  }
  bench.SetBytesProcessed(static_cast<int64_t>(bench.iterations()) *
                          static_cast<int64_t>(block_size));
}
BENCHMARK(BM_MetroUpdateOffset);

}  // namespace
