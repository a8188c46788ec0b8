#pragma once

// The channel socket's reconnect back-off. The clock it runs on (the view kit's Clock) and
// the random source are handed in, so tests can drive the schedule on a virtual clock.

#include <functional>

namespace lumetra::chat {

// 500 ms × 2^min(n, 5), at most 15 000 ms: 500, 1000, 2000, 4000, 8000, 15000, 15000, …
int reconnectBaseDelayMs(int attempt);
// The base delay × (0.7 + 0.3 × r) for r in [0, 1), rounded down to whole milliseconds.
int reconnectDelayMs(int attempt, double r);

// Uniform in [0, 1).
using RandomSource = std::function<double()>;
RandomSource systemRandom();

} // namespace lumetra::chat
