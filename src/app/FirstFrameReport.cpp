#include "FirstFrameReport.h"

#include <QQuickWindow>

#include <cstdio>
#include <ctime>
#include <memory>

namespace lumetra {

void reportFirstFrame(QQuickWindow *window, std::function<bool()> ready)
{
    auto connection = std::make_shared<QMetaObject::Connection>();
    // frameSwapped comes from the render thread; the queued connection runs
    // the check on the main thread.
    *connection = QObject::connect(
        window, &QQuickWindow::frameSwapped, window,
        [connection, ready = std::move(ready)] {
            if (!ready())
                return;
            QObject::disconnect(*connection);
            timespec ts{};
            clock_gettime(CLOCK_REALTIME, &ts);
            std::fprintf(stderr, "first-frame %lld\n", (long long)ts.tv_sec * 1000000000LL + ts.tv_nsec);
            std::fflush(stderr);
        },
        Qt::QueuedConnection);
}

} // namespace lumetra
