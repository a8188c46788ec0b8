#pragma once

// The channel socket's reconnect back-off and the timer it runs on. The timer and the
// random source are handed in, so tests can drive the schedule on a virtual clock.

#include <QObject>
#include <functional>
#include <memory>

class QTimer;

namespace lumetra::chat {

// 500 ms × 2^min(n, 5), at most 15 000 ms: 500, 1000, 2000, 4000, 8000, 15000, 15000, …
int reconnectBaseDelayMs(int attempt);
// The base delay × (0.7 + 0.3 × r) for r in [0, 1), rounded down to whole milliseconds.
int reconnectDelayMs(int attempt, double r);

// A one-shot timer: start() replaces any pending shot.
class ReconnectTimer
{
public:
    virtual ~ReconnectTimer() = default;
    virtual void start(int delayMs, std::function<void()> fire) = 0;
    virtual void stop() = 0;
    virtual bool isActive() const = 0;
};

// The real timer on the Qt event loop.
class QtReconnectTimer : public ReconnectTimer
{
public:
    QtReconnectTimer();
    ~QtReconnectTimer() override;
    void start(int delayMs, std::function<void()> fire) override;
    void stop() override;
    bool isActive() const override;

private:
    std::unique_ptr<QTimer> m_timer;
    std::function<void()> m_fire;
};

// Uniform in [0, 1).
using RandomSource = std::function<double()>;
RandomSource systemRandom();

} // namespace lumetra::chat
