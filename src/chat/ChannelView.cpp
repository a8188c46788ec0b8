/*
 * Runs the view of one open channel: it loads pages of messages over REST into the message model,
 * keeps the read marker, and runs message actions one at a time through the action runner. Change
 * and resume signals from the ChannelSocket become reloads. requestLoad lets at most one load run
 * with one more pending, and a spacing timer started with each load holds back reloads that only
 * live changes asked for. A load is a LoadRun shared by its chained page callbacks, and its
 * sequence number tells finishLoad when a finished action's result is on screen. start() must run
 * before anything loads; after close() the request callbacks return without effect.
 */
#include "ChannelView.h"

#include "ConfirmationService.h"
#include "MemoryTrim.h"
#include "WindowState.h"
#include "client/requestbodies.h"
#include "client/serviceclient.h"

#include <QSet>
#include <QUuid>
#include <cmath>
#include <limits>

namespace lumetra::chat {

QStringList quickReactions()
{
    return {QStringLiteral("👍"), QStringLiteral("❤️"), QStringLiteral("😂"),
            QStringLiteral("🎉"), QStringLiteral("👀"), QStringLiteral("😮")};
}

// One load: the pages fetched so far and what they were asked with.
struct ChannelView::LoadRun
{
    // The value of m_loadSequence taken when the load started; finishLoad compares it with
    // m_busyUntilLoad.
    quint64 sequence = 0;
    QString search;
    // Copied from m_pageCount at the start, so a later loadOlder only affects the next load.
    int pageCount = 1;
    int fetched = 0;
    QList<Message> messages;
    // Taken from the first, newest page only.
    std::optional<MessageId> lastRead;
    // Cursor returned by the last page fetched; it becomes m_olderCursor.
    std::optional<MessageId> nextBefore;
};

ChannelView::ChannelView(ServiceClient &client, Channel channel, const User &user, Role role,
                         WindowState *window, ConfirmationService *confirmation, QObject *parent,
                         ChannelViewOptions options)
    : QObject(parent), m_client(client), m_channel(std::move(channel)), m_userId(user.id),
      m_rights{role}, m_window(window), m_confirmation(confirmation),
      m_options(std::move(options)), m_model(new MessageListModel(m_userId, m_rights.canModerate(), this))
{
    // Without a clock the view owns a Qt one, shared with the socket and the spacing timer.
    if (!m_options.clock) {
        m_ownClock = std::make_unique<QtClock>();
        m_options.clock = m_ownClock.get();
    }
    m_socket = new ChannelSocket(m_client, m_channel.id,
                                 m_options.clock, m_options.random, this);
    connect(m_socket, &ChannelSocket::changed, this, &ChannelView::reloadForChange);
    connect(m_socket, &ChannelSocket::resumed, this, &ChannelView::reloadForChange);
    connect(m_socket, &ChannelSocket::liveChanged, this, &ChannelView::presenceChanged);
    connect(m_socket, &ChannelSocket::presenceChanged, this, &ChannelView::presenceChanged);
    // A failed connect only reconnects; a refused ticket ends the live connection and is shown.
    connect(m_socket, &ChannelSocket::refused, this, &ChannelView::onSocketRefused);
    // canSend depends on busy, so the draft signal is re-emitted with it.
    connect(&m_runner, &ActionRunner::busyChanged, this, [this] {
        emit busyChanged();
        emit draftChanged(); // canSend
    });
    connect(&m_runner, &ActionRunner::errorTextChanged, this, &ChannelView::errorTextChanged);
    connect(&m_runner, &ActionRunner::sessionExpired, this, &ChannelView::sessionExpired);
}

ChannelView::~ChannelView()
{
    close();
}

void ChannelView::start()
{
    // Runs once per object; after close a second start does nothing, since m_started is never
    // cleared.
    if (m_started)
        return;
    m_started = true;
    m_open = true;
    if (m_window)
        connect(m_window, &WindowState::visibleChanged, this, &ChannelView::onWindowVisibility);
    load();
    m_socket->start();
    auto now = m_options.now ? m_options.now : [] { return QDateTime::currentDateTime(); };
    // The rollover gets the clock, a time source and the current zone, and its callback re-renders
    // through newDay.
    m_dayRollover = std::make_unique<DayRollover>(*m_options.clock, std::move(now), currentTimeForms().zone(),
                                                  [this] { newDay(); });
}

TimeForms ChannelView::currentTimeForms() const
{
    return m_options.timeForms ? m_options.timeForms() : TimeForms::current();
}

// The same rows with the new day's forms: "Сегодня" becomes "Вчера" and so on.
void ChannelView::newDay()
{
    if (m_open)
        m_model->apply(m_model->rows(), currentTimeForms());
}

void ChannelView::close()
{
    if (!m_open)
        return;
    // A second close is a no-op; dropping the window connection stops visibility changes from
    // sending read markers.
    m_open = false;
    if (m_window)
        disconnect(m_window, nullptr, this, nullptr);
    // Dropping the spacing timer means no pending load starts from onSpacingOver.
    m_spacing.reset();
    m_socket->stop();
    m_dayRollover.reset();
}

void ChannelView::update(const Channel &channel, Role role)
{
    const Rights rights{role};
    // A different channel id is ignored, and so is an update equal to the current channel and
    // rights, which emits nothing.
    if (channel.id != m_channel.id || (channel == m_channel && rights == m_rights))
        return;
    m_channel = channel;
    m_rights = rights;
    m_model->setMayModerate(m_rights.canModerate());
    emit channelChanged();
}

bool ChannelView::showIntro() const
{
    // The intro shows only when hasOlder is false, no search is shown and there is at least one
    // message.
    return !hasOlder() && m_shownSearch.isEmpty() && m_model->count() > 0;
}

bool ChannelView::showEmpty() const
{
    return !m_loading && m_model->count() == 0;
}

// ---- loading ---------------------------------------------------------------------------

void ChannelView::load()
{
    requestLoad(false);
}

void ChannelView::reloadForChange()
{
    requestLoad(true);
}

void ChannelView::requestLoad(bool spaced)
{
    if (!m_open)
        return;
    // Worked through: a live change during a load sets pending with waits true. A user load
    // arriving next gives waits false, and a further live change keeps it false, because the old
    // waits value is only kept while the pending flag was already set.
    if (m_loading || (spaced && m_spacing)) {
        // One pending load serves every request; it waits only when nothing but live
        // changes asked for it.
        m_pendingWaits = (m_reloadPending ? m_pendingWaits : true) && spaced;
        m_reloadPending = true;
        return;
    }
    startLoad(spaced);
}

void ChannelView::startLoad(bool live)
{
    // This load covers every request made before it.
    m_reloadPending = false;
    m_pendingWaits = false;
    // The spacing timer starts with every load, user or live, so a live reload within
    // kLiveReloadSpacingMs of any load start waits.
    if (m_options.clock)
        m_spacing = m_options.clock->start(kLiveReloadSpacingMs, false, [this] { onSpacingOver(); });
    m_liveLoad = live;
    setLoading(true);
    // Shared so the run outlives each page callback until the last page is applied.
    auto run = std::make_shared<LoadRun>();
    run->sequence = ++m_loadSequence;
    run->search = m_activeSearch;
    run->pageCount = m_pageCount;
    // The first page is fetched with no cursor, from the newest message.
    fetchPage(run, std::nullopt);
}

void ChannelView::onSpacingOver()
{
    m_spacing.reset();
    // If a load is still running, finishLoad starts the pending one when it ends.
    if (m_open && m_reloadPending && !m_loading)
        startLoad(m_pendingWaits);
}

void ChannelView::fetchPage(const std::shared_ptr<LoadRun> &run, const std::optional<MessageId> &before)
{
    m_client.requestAs<MessagePage>(
        messagesPath(m_channel.id, before, run->search), "GET", QJsonValue::Undefined, this,
        [this, run](const Result<MessagePage> &page) {
            if (!m_open)
                return;
            // On an error the pages fetched so far are dropped without being shown, and the load
            // still ends.
            if (!page) {
                showError(page.error());
                finishLoad(run->sequence);
                return;
            }
            if (run->fetched == 0)
                run->lastRead = page->lastRead;
            ++run->fetched;
            run->messages.append(page->messages);
            run->nextBefore = page->nextBefore;
            // With pageCount 3 this asks for up to three pages, each before the previous cursor,
            // and stops early when the service returns no cursor.
            if (run->fetched < run->pageCount && run->nextBefore) {
                fetchPage(run, run->nextBefore);
                return;
            }
            applyLoad(*run);
            finishLoad(run->sequence);
        });
}

void ChannelView::applyLoad(const LoadRun &run)
{
    // Pages come newest first; a list whose ids strictly fall has no repeats to drop.
    bool falling = true;
    // Example: ids 9, 8, 8, 7 stop falling at the second 8, so the set pass keeps the first of
    // each id and yields 9, 8, 7.
    for (qsizetype i = 1; i < run.messages.size() && falling; ++i)
        falling = run.messages.at(i).id < run.messages.at(i - 1).id;
    QList<Message> unique;
    if (falling) {
        unique = run.messages;
    } else {
        unique.reserve(run.messages.size());
        QSet<MessageId> seen;
        seen.reserve(run.messages.size());
        for (const Message &m : run.messages) {
            if (!seen.contains(m.id)) {
                seen.insert(m.id);
                unique.append(m);
            }
        }
    }
    // The unread boundary is fixed by the first load without search, falling back to the id parsed
    // from "0", and is not moved by later loads or reads.
    if (run.search.isEmpty() && !m_unreadBoundary)
        m_unreadBoundary = run.lastRead ? *run.lastRead : *MessageId::fromString(u"0");
    m_knownRead = run.lastRead;
    m_olderCursor = run.nextBefore;
    showList(unique, run.search);
    // Each applied load may advance the read marker to the newest row.
    runReadMarker();
}

void ChannelView::showList(const QList<Message> &messages, const QString &search)
{
    emit listAboutToChange();
    ListChange change;
    // These flags, kept in m_lastChange, let scrollOffsetAfterChange keep the reader's place once
    // the model is updated.
    change.searchChanged = search != m_shownSearch;
    change.searchActive = !search.isEmpty();
    change.previousEmpty = m_model->count() == 0;
    QList<MessageId> ids;
    ids.reserve(messages.size());
    for (const Message &m : messages)
        ids.append(m.id);
    // Compares the ids on screen with the new ones to tell whether older messages were added.
    change.olderAdded = olderMessagesAdded(m_model->ids(), ids);
    m_lastChange = change;
    m_shownSearch = search;

    DisplayInput input;
    input.userId = m_userId;
    input.unreadBoundary = m_unreadBoundary;
    input.searchActive = !search.isEmpty();
    const TimeForms forms = currentTimeForms();
    input.zone = forms.zone();
    m_model->apply(buildRows(messages, input), forms);
    emit listChanged();
    emit listStateChanged();
    // The page's parse and the rows and entries it replaced leave freed blocks behind.
    if (m_options.trim)
        m_options.trim->request();
}

void ChannelView::finishLoad(quint64 sequence)
{
    setLoading(false);
    // Example: an action succeeds while m_loadSequence is 4, so m_busyUntilLoad is 5. If load 4 is
    // still running, its end does not release the action, but the end of load 5 does, even when
    // that load failed.
    if (m_actionDone && m_busyUntilLoad != 0 && sequence >= m_busyUntilLoad) {
        m_busyUntilLoad = 0;
        // The callback is taken out before it is called, so it runs once and m_actionDone is
        // already empty during the call.
        std::exchange(m_actionDone, {})(std::nullopt);
    }
    // A pending load for live changes only waits for the spacing to run out.
    if (m_reloadPending && m_open && !(m_pendingWaits && m_spacing))
        startLoad(m_pendingWaits);
}

void ChannelView::loadOlder()
{
    // Ignored while userLoading() is true; each call asks the next load for one more page, all
    // counted from the newest.
    if (!m_open || userLoading())
        return;
    ++m_pageCount;
    emit listStateChanged();
    load();
}

void ChannelView::setSearchInput(const QString &text)
{
    // The search field holds at most 80 characters; the query sent is its trimmed text.
    const QString limited = text.left(80);
    if (limited == m_searchInput)
        return;
    m_searchInput = limited;
    emit searchChanged();
}

void ChannelView::submitSearch()
{
    if (!m_open)
        return;
    m_activeSearch = m_searchInput.trimmed();
    // A new search starts again from one page.
    m_pageCount = 1;
    emit searchChanged();
    emit listStateChanged();
    load();
}

void ChannelView::clearSearch()
{
    m_searchInput.clear();
    submitSearch();
    emit searchChanged();
}

// ---- read marker -----------------------------------------------------------------------

void ChannelView::runReadMarker()
{
    // The marker is sent only for an open, unsearched, non-empty list with no marker request
    // pending, and only while the window is visible.
    if (!m_open || !m_activeSearch.isEmpty() || m_model->count() == 0 || m_markerInFlight)
        return;
    if (!m_window || !m_window->isVisible())
        return;
    // Rows are newest first, so the first row holds the message to mark.
    const MessageId newest = m_model->rows().first().message.id;
    // Nothing is sent when the newest id is not above the last read id, for example newest 42 with
    // 42 already read.
    if (m_knownRead && !(newest > *m_knownRead))
        return;
    m_markerInFlight = true;
    m_client.requestAs<void>(
        QStringLiteral("/channels/%1/read").arg(m_channel.id), "POST", readMarkerBody(newest), this,
        [this, newest](const Result<void> &r) {
            m_markerInFlight = false;
            if (!m_open)
                return;
            if (!r) {
                showError(r.error());
                return;
            }
            m_knownRead = newest;
            emit read();
            // A load replaced the list meanwhile: load again so the newer message is marked.
            if (m_model->count() > 0 && m_model->rows().first().message.id != newest)
                reloadForChange();
        });
}

void ChannelView::onWindowVisibility()
{
    if (m_window && m_window->isVisible())
        runReadMarker();
}

// ---- actions ---------------------------------------------------------------------------

// Every message action is the one action "message": a second one waits until the first,
// and the load that shows its result, ended.
void ChannelView::runAction(const QString &path, const QByteArray &method, const QJsonValue &body,
                            std::function<void()> onSuccess, std::function<void()> afterwards)
{
    m_runner.run(QStringLiteral("message"), [=, this](QObject *run, ActionRunner::Done done) {
        m_client.request(path, method, body, run, [this, onSuccess, afterwards, done](const Result<QJsonValue> &r) {
            // After close the action ends at once with no error and no callbacks.
            if (!m_open)
                return done(std::nullopt);
            if (!r) {
                done(r.error());
            } else {
                if (onSuccess)
                    onSuccess();
                // The action lasts until the load that shows its result ends.
                m_busyUntilLoad = m_loadSequence + 1;
                m_actionDone = done;
                load();
            }
            // afterwards runs after success and failure alike, here to refocus the composer.
            if (afterwards)
                afterwards();
        });
    });
}

QString ChannelView::messagePath(const MessageId &id) const
{
    return QStringLiteral("/channels/%1/messages/%2").arg(m_channel.id, id.text());
}

const Message *ChannelView::findMessage(const QString &id) const
{
    const auto parsed = MessageId::fromString(id);
    return parsed ? m_model->find(*parsed) : nullptr;
}

bool ChannelView::canSend() const
{
    const QString text = m_draft.trimmed();
    // Example: a draft of spaces only, or one longer than kMessageLimit after trimming, cannot be
    // sent.
    return !busy() && !text.isEmpty() && text.size() <= kMessageLimit;
}

void ChannelView::setDraft(const QString &text)
{
    if (text == m_draft)
        return;
    m_draft = text;
    emit draftChanged();
}

void ChannelView::send()
{
    if (!m_open || busy())
        return;
    const QString text = m_draft.trimmed();
    if (text.isEmpty() || text.size() > kMessageLimit)
        return;
    const auto refocus = [this] { emit focusComposer(); };
    const auto succeeded = [this] {
        setEditTarget(std::nullopt);
        setReplyTarget(std::nullopt);
        m_pending.reset();
        setDraft({});
    };
    // An edit goes out as a PATCH of the target message and carries no client message id.
    if (m_editTarget) {
        runAction(messagePath(m_editTarget->id), "PATCH", editMessageBody(text), succeeded, refocus);
        return;
    }
    const std::optional<MessageId> replyTo = replyTargetId();
    // The client message id is kept while text and reply target stay the same, so resending after
    // a failed attempt reuses it; success clears it.
    if (!m_pending || m_pending->body != text || m_pending->replyTo != replyTo)
        m_pending = PendingSend{text, replyTo, QUuid::createUuid().toString(QUuid::WithoutBraces)};
    const SendMessageBody body{text, replyTo, m_pending->clientMessageId};
    runAction(QStringLiteral("/channels/%1/messages").arg(m_channel.id), "POST", body.toJson(), succeeded,
              refocus);
}

std::optional<MessageId> ChannelView::editTargetId() const
{
    return m_editTarget ? std::optional(m_editTarget->id) : std::nullopt;
}

std::optional<MessageId> ChannelView::replyTargetId() const
{
    return m_replyTarget ? std::optional(m_replyTarget->id) : std::nullopt;
}

void ChannelView::startEdit(const QString &messageId)
{
    const Message *m = findMessage(messageId);
    // Only the user's own messages can be edited.
    if (!m_open || !m || m->authorId != m_userId)
        return;
    // The target is a copy, independent of the model row it came from.
    const Message target = *m;
    setReplyTarget(std::nullopt);
    setEditTarget(target);
    setDraft(target.body);
    emit focusComposer();
}

void ChannelView::startReply(const QString &messageId)
{
    const Message *m = findMessage(messageId);
    if (!m_open || !m)
        return;
    const Message target = *m;
    setEditTarget(std::nullopt);
    setReplyTarget(target);
    emit focusComposer();
}

void ChannelView::cancelTarget()
{
    setEditTarget(std::nullopt);
    setReplyTarget(std::nullopt);
    setDraft({});
    m_pending.reset();
}

void ChannelView::deleteMessage(const QString &messageId)
{
    const Message *m = findMessage(messageId);
    // Deleting needs authorship or moderation rights; the id is copied because the confirmation
    // answer arrives later.
    if (!m_open || busy() || !m || (m->authorId != m_userId && !mayModerate()))
        return;
    const MessageId id = m->id;
    const auto remove = [this, id] {
        // Checked again because the view may have closed or started another action while the
        // dialog was open.
        if (!m_open || busy())
            return;
        runAction(messagePath(id), "DELETE", QJsonValue::Undefined, [this, id] {
            // A deleted message that was being edited or replied to also clears the composer.
            if (editTargetId() == id || replyTargetId() == id)
                cancelTarget();
        });
    };
    if (!m_confirmation) {
        remove();
        return;
    }
    m_confirmation->confirm(QStringLiteral("Удалить сообщение?"), this, [remove](bool accepted) {
        if (accepted)
            remove();
    });
}

void ChannelView::toggleReaction(const QString &messageId, const QString &emoji)
{
    const Message *m = findMessage(messageId);
    if (!m_open || busy() || !m || emoji.isEmpty())
        return;
    // If the user's own reaction with this emoji is present, enabled is false and the reaction is
    // removed; otherwise it is added.
    bool enabled = true;
    for (const Reaction &r : m->reactions) {
        if (r.emoji == emoji && r.mine)
            enabled = false;
    }
    runAction(messagePath(m->id) + QStringLiteral("/reaction"), "POST", ReactionBody{emoji, enabled}.toJson(),
              nullptr);
}

void ChannelView::pickReaction(const QString &messageId, const QString &emoji)
{
    closePicker();
    toggleReaction(messageId, emoji);
}

void ChannelView::togglePicker(const QString &messageId)
{
    const auto id = MessageId::fromString(messageId);
    if (!id)
        return;
    // Asking for the open picker again closes it.
    setPicker(m_picker == id ? std::nullopt : id);
}

void ChannelView::closePicker()
{
    setPicker(std::nullopt);
}

bool ChannelView::composerKey(int key, int modifiers, bool composing)
{
    const bool shift = modifiers & Qt::ShiftModifier;
    switch (key) {
    case Qt::Key_Return:
    case Qt::Key_Enter:
        // Shift+Enter, and Enter during input-method composition, are left to the text field.
        if (shift || composing)
            return false;
        send();
        return true;
    case Qt::Key_Escape:
        // Escape is only consumed while an edit or reply target is set.
        if (!m_editTarget && !m_replyTarget)
            return false;
        cancelTarget();
        return true;
    case Qt::Key_Up:
        // Up on an empty draft edits the newest own message, since rows are newest first.
        if (!m_draft.isEmpty() || composing)
            return false;
        for (const MessageRow &row : m_model->rows()) {
            if (row.message.authorId == m_userId) {
                startEdit(row.message.id.text());
                return true;
            }
        }
        return false;
    default:
        return false;
    }
}

bool ChannelView::messageKey(const QString &messageId, int key, int modifiers)
{
    // Shift is part of "+" on most layouts; any other modifier makes it a shortcut.
    if (modifiers & (Qt::ControlModifier | Qt::AltModifier | Qt::MetaModifier))
        return false;
    const Message *m = findMessage(messageId);
    if (!m_open || !m)
        return false;
    switch (key) {
    case Qt::Key_R:
    // Upper and lower case of the Cyrillic letters on the R and E keys of the Russian layout, so
    // the shortcuts work there too.
    case 0x041A: // К
    case 0x043A:
        startReply(messageId);
        return true;
    case Qt::Key_E:
    case 0x0423: // У
    case 0x0443:
        if (m->authorId != m_userId)
            return false;
        startEdit(messageId);
        return true;
    case Qt::Key_Delete:
        if (m->authorId != m_userId && !mayModerate())
            return false;
        deleteMessage(messageId);
        return true;
    case Qt::Key_Plus:
        togglePicker(messageId);
        return true;
    default:
        return false;
    }
}

void ChannelView::messageAction(const QString &messageId, const QString &action)
{
    // Actions match the Russian menu labels exactly; an unknown label does nothing.
    if (action == QStringLiteral("Ответить"))
        startReply(messageId);
    else if (action == QStringLiteral("Изменить"))
        startEdit(messageId);
    else if (action == QStringLiteral("Удалить"))
        deleteMessage(messageId);
    else if (action == QStringLiteral("Добавить реакцию"))
        togglePicker(messageId);
}

double ChannelView::scrollOffsetAfterChange(double offset, double contentHeight, double viewportHeight,
                                            double newContentHeight) const
{
    // -1 stands for no target from scrollAfterChange.
    const auto target = scrollAfterChange(m_lastChange, {offset, contentHeight, viewportHeight}, newContentHeight);
    return target ? *target : -1.0;
}

// ---- state -----------------------------------------------------------------------------

bool ChannelView::live() const
{
    return m_socket->isLive();
}

QString ChannelView::presenceText() const
{
    // Example: live with 3 present gives "3 в чате"; live with no count yet gives "… в чате".
    if (!m_socket->isLive())
        return QStringLiteral("Подключение…");
    const auto count = m_socket->presenceCount();
    return (count ? QString::number(*count) : QStringLiteral("…")) + QStringLiteral(" в чате");
}

void ChannelView::onSocketRefused(const Error &error)
{
    if (!m_open)
        return;
    showError(error);
    // A refused ticket empties the list and drops the older cursor, while keeping the shown
    // search.
    m_olderCursor.reset();
    showList({}, m_shownSearch);
}

void ChannelView::showError(const Error &error)
{
    if (!m_open)
        return;
    m_runner.fail(error);
}

void ChannelView::setLoading(bool loading)
{
    if (m_loading == loading)
        return;
    m_loading = loading;
    // The live-load flag only lasts as long as a load runs.
    if (!loading)
        m_liveLoad = false;
    emit loadingChanged();
    emit listStateChanged();
}


void ChannelView::setEditTarget(std::optional<Message> message)
{
    m_editTarget = std::move(message);
    // The edit target wins the highlight; without one, the reply target is highlighted, or nothing
    // is.
    m_model->setHighlighted(m_editTarget ? editTargetId() : replyTargetId());
    emit targetChanged();
}

void ChannelView::setReplyTarget(std::optional<Message> message)
{
    m_replyTarget = std::move(message);
    m_model->setHighlighted(m_editTarget ? editTargetId() : replyTargetId());
    emit targetChanged();
}

void ChannelView::setPicker(std::optional<MessageId> id)
{
    if (m_picker == id)
        return;
    m_picker = std::move(id);
    // The model is told which message has its picker open, if any.
    m_model->setPickerOpen(m_picker);
    emit pickerChanged();
}

} // namespace lumetra::chat
