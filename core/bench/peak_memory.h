// The process's peak resident memory so far, for the benchmarks' memory rows.
#pragma once

#include <cstddef>

#ifdef _WIN32
#include <windows.h>
// windows.h first
#include <psapi.h>
inline std::size_t peak_memory_bytes() {
  PROCESS_MEMORY_COUNTERS pmc{};
  if (!GetProcessMemoryInfo(GetCurrentProcess(), &pmc, sizeof(pmc))) return 0;
  return pmc.PeakWorkingSetSize;
}
#else
#include <sys/resource.h>
inline std::size_t peak_memory_bytes() {
  rusage usage{};
  getrusage(RUSAGE_SELF, &usage);
  return static_cast<std::size_t>(usage.ru_maxrss) * 1024;
}
#endif
