#include "FirstFrameReport.h"

#include <QQuickWindow>

#include <atomic>
#include <cstdio>
#include <ctime>
#include <memory>

namespace lumetra {

void reportFirstFrame(QQuickWindow *window, std::function<bool()> ready)
{
    // Both signals come from the render thread. During afterSynchronizing the GUI
    // thread is blocked, so `ready` may read its objects there; the frame being
    // drawn is then the one that shows what `ready` saw, and its swap is timed on
    // the spot, as a frame's end is.
    enum State { Waiting, Drawing, Reported };
    auto state = std::make_shared<std::atomic<int>>(Waiting);
    QObject::connect(
        window, &QQuickWindow::afterSynchronizing, window,
        [state, ready = std::move(ready)] {
            if (state->load() == Waiting && ready())
                state->store(Drawing);
        },
        Qt::DirectConnection);
    QObject::connect(
        window, &QQuickWindow::frameSwapped, window,
        [state] {
            int drawing = Drawing;
            if (!state->compare_exchange_strong(drawing, Reported))
                return;
            timespec ts{};
            clock_gettime(CLOCK_REALTIME, &ts);
            std::fprintf(stderr, "first-frame %lld\n", (long long)ts.tv_sec * 1000000000LL + ts.tv_nsec);
            std::fflush(stderr);
        },
        Qt::DirectConnection);
}

} // namespace lumetra
