#include "Reconnect.h"

#include <QRandomGenerator>
#include <QTimer>
#include <algorithm>
#include <cmath>

namespace lumetra::chat {

int reconnectBaseDelayMs(int attempt)
{
    const int exponent = std::clamp(attempt, 0, 5);
    return std::min(500 * (1 << exponent), 15000);
}

int reconnectDelayMs(int attempt, double r)
{
    r = std::clamp(r, 0.0, 1.0);
    return int(std::floor(reconnectBaseDelayMs(attempt) * (0.7 + 0.3 * r)));
}

QtReconnectTimer::QtReconnectTimer() : m_timer(std::make_unique<QTimer>())
{
    m_timer->setSingleShot(true);
    QObject::connect(m_timer.get(), &QTimer::timeout, m_timer.get(), [this] {
        auto fire = std::move(m_fire);
        m_fire = nullptr;
        if (fire)
            fire();
    });
}

QtReconnectTimer::~QtReconnectTimer() = default;

void QtReconnectTimer::start(int delayMs, std::function<void()> fire)
{
    m_fire = std::move(fire);
    m_timer->start(delayMs);
}

void QtReconnectTimer::stop()
{
    m_timer->stop();
    m_fire = nullptr;
}

bool QtReconnectTimer::isActive() const
{
    return m_timer->isActive();
}

RandomSource systemRandom()
{
    return [] { return QRandomGenerator::global()->generateDouble(); };
}

} // namespace lumetra::chat
