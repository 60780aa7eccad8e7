#pragma once

#include <cstddef>

namespace no2avk::io {

// Short pieces of work spread over threads of their own: job(context, k) for every k in
// [0, count), job 0 on the calling thread and each other on a thread started for it, with
// the termination signals blocked (they are the main thread's) and a small stack. The
// jobs of threads that cannot be started run on the calling thread afterwards, so every
// job runs whatever the limits on threads. Returns when all have ended. Jobs must not
// throw. A small stack matters under a limit on the address space: glibc keeps the stacks
// of ended threads mapped for the next ones, and a default stack is 8 MiB.
void run_jobs(std::size_t count, void (*job)(void* context, std::size_t k), void* context) noexcept;

// The same for a callable `job(k)`.
template <class Job>
void run_jobs(std::size_t count, const Job& job) noexcept {
  run_jobs(
      count, [](void* context, std::size_t k) { (*static_cast<const Job*>(context))(k); },
      const_cast<void*>(static_cast<const void*>(&job)));
}

// The most threads the run's short jobs take: reading the time file and computing the
// profiles gain little beyond eight, and more would only crowd a shared machine.
inline constexpr unsigned kMostJobThreads = 8;

// The threads worth using for such work on this machine: the CPUs this process may run on,
// at most `most`.
unsigned job_threads(unsigned most = kMostJobThreads) noexcept;

}  // namespace no2avk::io
