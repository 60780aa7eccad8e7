#include "safety/parallel_jobs.hpp"

#include <pthread.h>
#include <sched.h>

#include <algorithm>
#include <array>

#include "safety/termination_cleanup.hpp"

namespace no2avk::io {

namespace {

// The jobs run in a few small frames; 256 KiB leaves room for the sanitizers' larger ones.
constexpr std::size_t kJobStackBytes = std::size_t{256} << 10;
// At most this many threads at once; more jobs run on the calling thread.
constexpr std::size_t kMostThreads = 64;

struct JobStart {
  void (*job)(void*, std::size_t);
  void* context;
  std::size_t k;
};

void* start_job(void* start) noexcept {
  const JobStart& job = *static_cast<const JobStart*>(start);
  job.job(job.context, job.k);
  return nullptr;
}

}  // namespace

void run_jobs(std::size_t count, void (*job)(void*, std::size_t), void* context) noexcept {
  if (count == 0) return;
  // On the stack, so that running the jobs allocates nothing.
  std::array<JobStart, kMostThreads> starts{};
  std::array<pthread_t, kMostThreads> threads{};
  const std::size_t on_threads = std::min(count - 1, kMostThreads);
  std::size_t started = 0;
  {
    pthread_attr_t attributes;
    const bool attributes_made = ::pthread_attr_init(&attributes) == 0;
    const bool small_stack =
        attributes_made && ::pthread_attr_setstacksize(&attributes, kJobStackBytes) == 0;
    const SignalsBlocked blocked;
    for (; started < on_threads; ++started) {
      starts[started] = {job, context, started + 1};
      if (::pthread_create(&threads[started], small_stack ? &attributes : nullptr, &start_job,
                           &starts[started]) != 0) {
        break;
      }
    }
    if (attributes_made) ::pthread_attr_destroy(&attributes);
  }
  job(context, 0);
  for (std::size_t k = started + 1; k < count; ++k) job(context, k);
  for (std::size_t i = 0; i < started; ++i) ::pthread_join(threads[i], nullptr);
}

unsigned job_threads(unsigned most) noexcept {
  cpu_set_t cores;
  CPU_ZERO(&cores);
  unsigned available = 1;
  if (::sched_getaffinity(0, sizeof(cores), &cores) == 0) {
    available = static_cast<unsigned>(CPU_COUNT(&cores));
  }
  return std::clamp(available, 1u, std::max(most, 1u));
}

}  // namespace no2avk::io
