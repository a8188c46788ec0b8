#include "Services.h"

#include <QTimer>

namespace lumetra {

namespace {
class QtTimer final : public Timer
{
public:
    QtTimer(int ms, bool repeating, std::function<void()> fn)
    {
        m_timer.setSingleShot(!repeating);
        m_timer.setTimerType(Qt::PreciseTimer);
        m_timer.setInterval(ms);
        QObject::connect(&m_timer, &QTimer::timeout, [fn = std::move(fn)] { fn(); });
        m_timer.start();
    }

private:
    QTimer m_timer;
};
} // namespace

std::unique_ptr<Timer> QtClock::start(int ms, bool repeating, std::function<void()> fn)
{
    return std::make_unique<QtTimer>(ms, repeating, std::move(fn));
}

} // namespace lumetra
