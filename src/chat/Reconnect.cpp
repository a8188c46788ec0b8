/*
 * Turns a reconnect attempt number and a random draw into a jittered delay.
 */
#include "Reconnect.h"

#include <QRandomGenerator>
#include <algorithm>
#include <cmath>

namespace lumetra::chat {

int reconnectBaseDelayMs(int attempt)
{
    const int exponent = std::clamp(attempt, 0, 5);
    // Attempt 5 would give 16 000 ms, so the cap applies; negative attempts count as 0.
    return std::min(500 * (1 << exponent), 15000);
}

int reconnectDelayMs(int attempt, double r)
{
    r = std::clamp(r, 0.0, 1.0);
    return int(std::floor(reconnectBaseDelayMs(attempt) * (0.7 + 0.3 * r)));
}

RandomSource systemRandom()
{
    return [] { return QRandomGenerator::global()->generateDouble(); };
}

} // namespace lumetra::chat
