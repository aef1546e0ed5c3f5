// The one main of core_bench; every other file under core/bench/ only registers benchmarks.
#include <benchmark/benchmark.h>

BENCHMARK_MAIN();
