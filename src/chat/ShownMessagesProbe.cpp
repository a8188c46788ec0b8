/*
 * Records when newly shown messages reach the screen. Each list change of the watched view runs
 * collect, which queues the ids newer than the last one queued, oldest first. afterSynchronizing
 * moves that queue into the current frame's batch, and frameSwapped writes the batch under one
 * timestamp and flushes it. watch switches to another view and resets the newest-id mark.
 */
#include "ShownMessagesProbe.h"

#include "ChannelView.h"

#include <QDateTime>
#include <QQuickWindow>

namespace lumetra::chat {

std::unique_ptr<ShownMessagesProbe> ShownMessagesProbe::fromEnvironment(QQuickWindow *window)
{
    const QString path = qEnvironmentVariable("LUMETRA_BENCH_SHOWN_MESSAGES");
    // There is no probe without a path or a window, and none when the file fails to open.
    if (path.isEmpty() || !window)
        return nullptr;
    auto file = std::make_unique<QFile>(path);
    if (!file->open(QIODevice::WriteOnly | QIODevice::Truncate | QIODevice::Text))
        return nullptr;
    return std::unique_ptr<ShownMessagesProbe>(new ShownMessagesProbe(window, std::move(file)));
}

ShownMessagesProbe::ShownMessagesProbe(QQuickWindow *window, std::unique_ptr<QFile> file)
    : m_file(std::move(file))
{
    // Both run on the render thread, or on the GUI thread with the basic render loop.
    connect(window, &QQuickWindow::afterSynchronizing, this, [this] { m_inFrame += std::exchange(m_shown, {}); },
            Qt::DirectConnection);
    connect(window, &QQuickWindow::frameSwapped, this, [this] {
        if (m_inFrame.isEmpty())
            return;
        const QByteArray at = QByteArray::number(QDateTime::currentMSecsSinceEpoch());
        for (const QString &id : std::exchange(m_inFrame, {}))
            m_file->write(at + ' ' + id.toUtf8() + '\n');
        m_file->flush();
    }, Qt::DirectConnection);
}

void ShownMessagesProbe::watch(ChannelView *view)
{
    if (m_view)
        disconnect(m_view, nullptr, this, nullptr);
    m_view = view;
    m_lastId.clear();
    connect(view, &ChannelView::listChanged, this, &ShownMessagesProbe::collect);
}

void ShownMessagesProbe::collect()
{
    if (!m_view)
        return;
    const QList<MessageRow> &rows = m_view->messages()->rows();
    const auto last = MessageId::fromString(m_lastId);
    QList<QString> fresh;
    for (const MessageRow &row : rows) {
        // Rows are newest first, so the scan stops at the first row that is not newer than the
        // last queued id.
        if (last && !(row.message.id > *last))
            break;
        // Prepending turns the newest-first scan into oldest-first order, so fresh.last() is the
        // newest id.
        fresh.prepend(row.message.id.text());
    }
    if (fresh.isEmpty())
        return;
    m_lastId = fresh.last();
    m_shown += fresh;
}

} // namespace lumetra::chat
