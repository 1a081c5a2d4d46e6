#pragma once
// The signals whose default action ends the process, derived from the signal numbers rather
// than listed by hand, so that both programs end in order on each of them.

#include <vector>

namespace tunelo {

// Every signal number whose default action ends the process (signal(7)), the real-time ones
// included: all but those whose default ignores, stops or continues the process, SIGKILL,
// and the numbers the C library keeps for itself. In increasing order.
std::vector<int> EndingSignals();

// Whether SIGNAL's default action also dumps core.
bool DumpsCore(int signal);

}  // namespace tunelo
