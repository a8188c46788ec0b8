#include "clock.h"

#include <QTimer>

namespace lumetra {

namespace {
// The QTimer goes with the next turn of the event loop, so that a timer may be dropped
// from its own callback (a one-shot that starts the next one, say).
class QtTimer final : public Timer
{
public:
    QtTimer(int ms, bool repeating, std::function<void()> fn) : m_timer(new QTimer)
    {
        m_timer->setSingleShot(!repeating);
        m_timer->setTimerType(Qt::PreciseTimer);
        m_timer->setInterval(ms);
        QObject::connect(m_timer, &QTimer::timeout, m_timer, [fn = std::move(fn)] { fn(); });
        m_timer->start();
    }
    ~QtTimer() override
    {
        m_timer->stop();
        m_timer->disconnect();
        m_timer->deleteLater();
    }
    QtTimer(const QtTimer &) = delete;
    QtTimer &operator=(const QtTimer &) = delete;

private:
    QTimer *m_timer;
};
} // namespace

std::unique_ptr<Timer> QtClock::start(int ms, bool repeating, std::function<void()> fn)
{
    return std::make_unique<QtTimer>(ms, repeating, std::move(fn));
}

} // namespace lumetra
