// One benchmark program for every area; each bench/*.cpp adds its own benchmarks (no main of its own).
#include <benchmark/benchmark.h>

BENCHMARK_MAIN();
