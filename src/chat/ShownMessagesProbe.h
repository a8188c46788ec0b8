#pragma once

// For the busy-channel benchmark (bench/busychannel): when LUMETRA_BENCH_SHOWN_MESSAGES
// names a file, every message that a watched channel view newly shows is written there,
// oldest first, once the first frame that contains it has been put on screen:
// "<milliseconds since the epoch> <message id>", one line each.

#include <QFile>
#include <QList>
#include <QObject>
#include <QPointer>
#include <memory>

class QQuickWindow;

namespace lumetra::chat {

class ChannelView;

class ShownMessagesProbe : public QObject
{
    Q_OBJECT
public:
    // A probe on `window` when the variable is set and its file opens; otherwise none.
    static std::unique_ptr<ShownMessagesProbe> fromEnvironment(QQuickWindow *window);

    void watch(ChannelView *view);

private:
    ShownMessagesProbe(QQuickWindow *window, std::unique_ptr<QFile> file);
    void collect();

    QPointer<ChannelView> m_view;
    std::unique_ptr<QFile> m_file;
    QString m_lastId; // the newest message written or waiting
    // Shown by the GUI thread, taken by the render thread while the two are in step
    // (synchronizing), written once that frame is on screen.
    QList<QString> m_shown;
    QList<QString> m_inFrame;
};

} // namespace lumetra::chat
