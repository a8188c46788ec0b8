#pragma once

// The controller of one open text channel: history paging and reloads, search, the
// composer with replies and edits, deletes, reactions, the read marker and the live
// connection. The communities workspace (its OpenChannel) makes one through the
// ChannelViewFactory for each text channel it opens, hands it every change of the
// channel's record and the user's role (update) and closes it when another opens;
// ChannelView.qml lays it out.
//
//   auto *view = new ChannelView(client, channel, user, community.role, windowState, confirmation);
//   connect(view, &ChannelView::read, ...);            // clear the channel's unread mark
//   connect(view, &ChannelView::sessionExpired, ...);  // sign out
//   view->start();

#include "ActionRunner.h"
#include "ChannelSocket.h"
#include "Clock.h"
#include "DayRollover.h"
#include "DisplayRules.h"
#include "MessageListModel.h"
#include "Reconnect.h"
#include "client/records.h"
#include "client/rights.h"

#include <QObject>
#include <QtQml/qqmlregistration.h>
#include <QPointer>
#include <QString>
#include <functional>
#include <memory>
#include <optional>

namespace lumetra {
class ConfirmationService;
class MemoryTrim;
class ServiceClient;
}

namespace lumetra::chat {

class WindowState;

// The quick reactions of the picker, in order.
QStringList quickReactions();

struct ChannelViewOptions
{
    // The program's clock: it runs the socket's reconnect delays, spaces the reloads of
    // live changes and turns the day labels over at midnight. A Qt clock of the view's own
    // when null.
    Clock *clock = nullptr;
    // The socket's random source for the reconnect jitter; the real one when empty.
    RandomSource random;
    // Time forms for "now"; TimeForms::current() when empty.
    std::function<TimeForms()> timeForms;
    // The current time for the midnight timer; the system's when empty.
    std::function<QDateTime()> now;
    // Asked for a heap trim after every applied list (a page parsed and laid out); none
    // when null.
    MemoryTrim *trim = nullptr;
};

// Reloads for live changes start at least this long after the previous load started.
inline constexpr int kLiveReloadSpacingMs = 200;

class ChannelView : public QObject
{
    Q_OBJECT
    QML_NAMED_ELEMENT(ChannelViewController)
    QML_UNCREATABLE("made by the communities workspace")
    Q_PROPERTY(QString channelId READ channelId CONSTANT)
    // The channel's record and the user's rights in its community, as the workspace
    // last handed them over.
    Q_PROPERTY(lumetra::Channel channel READ channel NOTIFY channelChanged)
    Q_PROPERTY(lumetra::Rights rights READ rights NOTIFY channelChanged)
    Q_PROPERTY(QString userId READ userId CONSTANT)
    Q_PROPERTY(QStringList quickReactions READ quickReactionList CONSTANT)
    Q_PROPERTY(lumetra::chat::MessageListModel *messages READ messages CONSTANT)

    Q_PROPERTY(bool loading READ loading NOTIFY loadingChanged)
    // A load the user waits for runs: the first, older pages, a search, an action's. The
    // controls that wait for loads follow it; reloads for live changes run unseen, so a
    // busy channel does not redraw them twice a load.
    Q_PROPERTY(bool userLoading READ userLoading NOTIFY loadingChanged)
    Q_PROPERTY(bool busy READ busy NOTIFY busyChanged)
    Q_PROPERTY(QString errorText READ errorText NOTIFY errorTextChanged)
    Q_PROPERTY(bool hasOlder READ hasOlder NOTIFY listStateChanged)
    Q_PROPERTY(bool showIntro READ showIntro NOTIFY listStateChanged)
    Q_PROPERTY(bool showEmpty READ showEmpty NOTIFY listStateChanged)
    Q_PROPERTY(int pageCount READ pageCount NOTIFY listStateChanged)

    Q_PROPERTY(QString searchInput READ searchInput WRITE setSearchInput NOTIFY searchChanged)
    Q_PROPERTY(QString activeSearch READ activeSearch NOTIFY searchChanged)

    Q_PROPERTY(QString draft READ draft WRITE setDraft NOTIFY draftChanged)
    Q_PROPERTY(bool canSend READ canSend NOTIFY draftChanged)
    Q_PROPERTY(bool counterVisible READ counterVisible NOTIFY draftChanged)
    Q_PROPERTY(int counterRemaining READ counterRemaining NOTIFY draftChanged)
    Q_PROPERTY(bool counterError READ counterError NOTIFY draftChanged)
    Q_PROPERTY(bool editing READ editing NOTIFY targetChanged)
    Q_PROPERTY(bool replying READ replying NOTIFY targetChanged)
    Q_PROPERTY(QString replyAuthorName READ replyAuthorName NOTIFY targetChanged)

    Q_PROPERTY(QString pickerMessageId READ pickerMessageId NOTIFY pickerChanged)

    Q_PROPERTY(bool live READ live NOTIFY presenceChanged)
    Q_PROPERTY(QString presenceText READ presenceText NOTIFY presenceChanged)

public:
    ChannelView(ServiceClient &client, Channel channel, const User &user, Role role, WindowState *window,
                ConfirmationService *confirmation, QObject *parent = nullptr, ChannelViewOptions options = {});
    ~ChannelView() override;

    // Opens the view: the first load, the socket, the window watch. Once only.
    Q_INVOKABLE void start();
    // Closes it: nothing started before changes anything afterwards.
    Q_INVOKABLE void close();
    bool isOpen() const { return m_open; }
    // The channel's record or the user's role changed (a rename, a new topic, a new
    // role): the header, the intro, the composer and the delete rights follow. The
    // channel's id stays.
    void update(const Channel &channel, Role role);

    QString channelId() const { return m_channel.id; }
    const Channel &channel() const { return m_channel; }
    const Rights &rights() const { return m_rights; }
    QString channelName() const { return m_channel.name; }
    QString channelDescription() const { return m_channel.description; }
    QString userId() const { return m_userId; }
    // Deletes others' messages.
    bool mayModerate() const { return m_rights.canModerate(); }
    QStringList quickReactionList() const { return quickReactions(); }
    MessageListModel *messages() const { return m_model; }

    bool loading() const { return m_loading; }
    bool userLoading() const { return m_loading && !m_liveLoad; }
    bool busy() const { return m_runner.busy(); }
    QString errorText() const { return m_runner.errorText(); }
    bool hasOlder() const { return m_olderCursor.has_value(); }
    bool showIntro() const;
    bool showEmpty() const;
    int pageCount() const { return m_pageCount; }
    bool reloadPending() const { return m_reloadPending; }
    std::optional<MessageId> unreadBoundary() const { return m_unreadBoundary; }
    std::optional<MessageId> knownReadMarker() const { return m_knownRead; }

    QString searchInput() const { return m_searchInput; }
    void setSearchInput(const QString &text);
    QString activeSearch() const { return m_activeSearch; }

    QString draft() const { return m_draft; }
    void setDraft(const QString &text);
    bool canSend() const;
    bool counterVisible() const { return composerCounter(m_draft).visible; }
    int counterRemaining() const { return composerCounter(m_draft).remaining; }
    bool counterError() const { return composerCounter(m_draft).error; }
    bool editing() const { return m_editTarget.has_value(); }
    bool replying() const { return m_replyTarget.has_value(); }
    QString replyAuthorName() const { return m_replyTarget ? m_replyTarget->authorName : QString(); }
    std::optional<MessageId> editTargetId() const;
    std::optional<MessageId> replyTargetId() const;
    // The client_message_id of the send that has not succeeded yet; empty when none.
    QString pendingClientMessageId() const { return m_pending ? m_pending->clientMessageId : QString(); }

    QString pickerMessageId() const { return m_picker ? m_picker->text() : QString(); }

    bool live() const;
    QString presenceText() const;
    ChannelSocket *socket() const { return m_socket; }

    Q_INVOKABLE void loadOlder();
    Q_INVOKABLE void submitSearch();
    Q_INVOKABLE void clearSearch();

    Q_INVOKABLE void send();
    Q_INVOKABLE void startEdit(const QString &messageId);
    Q_INVOKABLE void startReply(const QString &messageId);
    Q_INVOKABLE void cancelTarget();
    Q_INVOKABLE void deleteMessage(const QString &messageId);
    // A reaction chip; pickReaction() is the picker's button (it closes the picker first).
    Q_INVOKABLE void toggleReaction(const QString &messageId, const QString &emoji);
    Q_INVOKABLE void pickReaction(const QString &messageId, const QString &emoji);
    Q_INVOKABLE void togglePicker(const QString &messageId);
    Q_INVOKABLE void closePicker();

    // A key pressed in the composer; true when the view handled it (no default action).
    Q_INVOKABLE bool composerKey(int key, int modifiers, bool composing);
    // A key pressed on a message of the history: R answers it, E edits it (own), Delete
    // deletes it (asking first), + opens its reactions. Also the letters at the same
    // places of the Russian layout (К, У). True when the view handled it.
    Q_INVOKABLE bool messageKey(const QString &messageId, int key, int modifiers);
    // An action of a message by the name its menu and assistive technology show:
    // "Ответить", "Изменить", "Удалить" or "Добавить реакцию".
    Q_INVOKABLE void messageAction(const QString &messageId, const QString &action);

    // The history's new scroll offset (top-down) after the last list change, given the
    // measurements taken at listAboutToChange() and the content height after the redraw;
    // -1 to leave the position alone.
    Q_INVOKABLE double scrollOffsetAfterChange(double offset, double contentHeight, double viewportHeight,
                                               double newContentHeight) const;
    ListChange lastListChange() const { return m_lastChange; }

    // Starts a load, or marks one pending while one runs.
    void load();
    // The channel changed (the socket said so, or a newer message was marked read): a
    // load like load(), but never sooner than kLiveReloadSpacingMs after the previous one
    // started, so that a burst of changes costs a few loads, not one each. Nothing is lost:
    // a change always leads to a load that starts after it.
    void reloadForChange();

signals:
    void read();
    void sessionExpired();
    void focusComposer();
    // Around every change of the shown list: measure before, adjust after the redraw.
    void listAboutToChange();
    void listChanged();

    void channelChanged();
    void loadingChanged();
    void busyChanged();
    void errorTextChanged();
    void listStateChanged();
    void searchChanged();
    void draftChanged();
    void targetChanged();
    void pickerChanged();
    void presenceChanged();

private:
    struct LoadRun;
    struct PendingSend
    {
        QString body;
        std::optional<MessageId> replyTo;
        QString clientMessageId;
    };

    void requestLoad(bool spaced);
    void startLoad(bool live);
    void onSpacingOver();
    void fetchPage(const std::shared_ptr<LoadRun> &run, const std::optional<MessageId> &before);
    void applyLoad(const LoadRun &run);
    void finishLoad(quint64 sequence);
    void showList(const QList<Message> &messages, const QString &search);
    void refreshRows();
    void runReadMarker();
    void runAction(const QString &path, const QByteArray &method, const QJsonValue &body,
                   std::function<void()> onSuccess, std::function<void()> afterwards = {});
    void showError(const Error &error);
    void setLoading(bool loading);
    void setEditTarget(std::optional<Message> message);
    void setReplyTarget(std::optional<Message> message);
    void setPicker(std::optional<MessageId> id);
    void onSocketRefused(const Error &error);
    TimeForms currentTimeForms() const;
    void newDay();
    void onWindowVisibility();
    const Message *findMessage(const QString &id) const;
    QString messagePath(const MessageId &id) const;

    ServiceClient &m_client;
    Channel m_channel;
    QString m_userId;
    Rights m_rights;
    QPointer<WindowState> m_window;
    QPointer<ConfirmationService> m_confirmation;
    ChannelViewOptions m_options;
    std::unique_ptr<Clock> m_ownClock; // when no clock is handed in
    MessageListModel *m_model;
    ChannelSocket *m_socket;

    bool m_started = false;
    bool m_open = false;
    QString m_shownSearch;
    std::optional<MessageId> m_olderCursor;
    std::optional<MessageId> m_knownRead;
    std::optional<MessageId> m_unreadBoundary;
    int m_pageCount = 1;
    QString m_searchInput;
    QString m_activeSearch;
    bool m_loading = false;
    bool m_reloadPending = false;
    bool m_liveLoad = false;           // the running load is a reload for live changes
    bool m_pendingWaits = false;       // only live changes want the pending load: it is spaced
    std::unique_ptr<Timer> m_spacing;  // runs from a load's start until spaced loads may go
    quint64 m_loadSequence = 0;
    quint64 m_busyUntilLoad = 0; // the action ends when the load with this number ends
    ActionRunner::Done m_actionDone;
    bool m_markerInFlight = false;
    ActionRunner m_runner;
    std::optional<Message> m_replyTarget;
    std::optional<Message> m_editTarget;
    QString m_draft;
    std::optional<PendingSend> m_pending;
    std::optional<MessageId> m_picker;
    ListChange m_lastChange;
    std::unique_ptr<DayRollover> m_dayRollover;
};

} // namespace lumetra::chat
