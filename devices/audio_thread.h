#pragma once
// The priority of the thread that renders samples for a sound device.

namespace tunelo::devices {

// The calling thread at real-time priority where the system allows it, else at the
// highest ordinary priority it may take: a busy machine must not starve it. Where neither
// is allowed it stays as it is. Without real_time, only the ordinary priority: enough for
// a long buffer, and each wake-up costs less than a real-time thread's.
void RaiseAudioThread(bool real_time = true);

}  // namespace tunelo::devices
