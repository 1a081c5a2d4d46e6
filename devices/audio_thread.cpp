/*
 * Raises the calling thread's priority through SCHED_FIFO or else a nice value, and reports no
 * failure.
 */
#include "devices/audio_thread.h"

#include <pthread.h>
#include <sched.h>
#include <sys/resource.h>
#include <unistd.h>

#include <algorithm>

namespace tunelo::devices {

void RaiseAudioThread(bool real_time) {
  sched_param param{};
  param.sched_priority = std::min(10, sched_get_priority_max(SCHED_FIFO));
  if (real_time && pthread_setschedparam(pthread_self(), SCHED_FIFO, &param) == 0) return;
  // Linux keeps nice per thread, so other threads keep theirs.
  const id_t thread = static_cast<id_t>(::gettid());
  // Tries -20, -15, -10, then -5 until one is permitted.
  for (int nice = -20; nice < 0; nice += 5) {
    if (::setpriority(PRIO_PROCESS, thread, nice) == 0) return;
  }
}

}  // namespace tunelo::devices
