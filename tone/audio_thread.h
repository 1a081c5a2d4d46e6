#pragma once
// The priority of the thread that renders samples for a sound device.

namespace tunelo::tone {

// The calling thread at real-time priority where the system allows it, else at the
// highest ordinary priority it may take: a busy machine must not starve it. Where neither
// is allowed it stays as it is.
void RaiseAudioThread();

}  // namespace tunelo::tone
