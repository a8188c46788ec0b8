#include "Clock.h"

#include <QTimer>

namespace lumetra {

namespace {
class QtTimer final : public Timer
{
public:
    QtTimer(int ms, bool repeating, std::function<void()> fn) : m_timer(new QTimer)
    {
        m_timer->setSingleShot(!repeating);
        m_timer->setTimerType(Qt::PreciseTimer);
        m_timer->setInterval(ms);
        QObject::connect(m_timer, &QTimer::timeout, [fn = std::move(fn)] { fn(); });
        m_timer->start();
    }
    // The callback may drop its own timer: the QTimer goes once its signal is done.
    ~QtTimer() override
    {
        m_timer->stop();
        m_timer->disconnect();
        m_timer->deleteLater();
    }

private:
    QTimer *m_timer;
};
} // namespace

std::unique_ptr<Timer> QtClock::start(int ms, bool repeating, std::function<void()> fn)
{
    return std::make_unique<QtTimer>(ms, repeating, std::move(fn));
}

} // namespace lumetra
