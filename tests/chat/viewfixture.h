#pragma once

// A channel view against the scriptable server: a small in-memory history served in pages
// of three, a manual window state, a scripted confirmation and a virtual clock (the
// socket's reconnects, the spacing of live reloads, the midnight timer). The view's time
// stands at noon of its day, so that no midnight falls within a test's moves of the clock.

#include "ChannelView.h"
#include "ConfirmationService.h"
#include "WindowState.h"
#include "chattestutil.h"
#include "client/memorysecretstore.h"
#include "client/serviceclient.h"
#include "httptestserver.h"
#include "virtualclock.h"
#include "virtualclock.h"

#include <QTest>
#include <QUrlQuery>
#include <memory>

namespace lumetra::chat::test {

using lumetra::test::CannedReply;
using lumetra::test::HttpTestServer;
using lumetra::test::RecordedRequest;
using lumetra::test::Responder;
using lumetra::test::VirtualClock;

class ScriptedConfirmation : public ConfirmationService
{
public:
    QStringList questions;
    bool accept = true;
    void confirm(const QString &question, const QObject *, std::function<void(bool)> answer) override
    {
        questions.append(question);
        answer(accept);
    }
};

struct ChannelFixture
{
    static constexpr int kPageSize = 3;

    HttpTestServer server;
    MemorySecretStore store;
    ServiceClient client{server.baseUrl(), store};
    ManualWindowState window{true, true};
    ScriptedConfirmation confirmation;
    std::shared_ptr<VirtualClock> clock = std::make_shared<VirtualClock>();
    // The view's "now" when the clock stands at 0.
    QDateTime start{QDate(2026, 12, 13), QTime(12, 0), QTimeZone("Europe/Moscow")};
    double random = 0.0;
    std::unique_ptr<ChannelView> view;

    // The history the fake service holds, newest first, and its read marker.
    QList<QJsonObject> history;
    std::optional<QString> lastRead;
    // While set, message pages are held until release() instead of answered at once.
    bool holdPages = false;
    QList<std::pair<RecordedRequest, Responder>> heldPages;
    // Ticket requests are held unless ticketsAnswered is set.
    bool ticketsAnswered = false;
    int ticketCounter = 0;
    QList<Responder> heldTickets;

    ChannelFixture()
    {
        client.setSession(std::make_shared<TokenPair>(TokenPair{QStringLiteral("a1"), QStringLiteral("r1")}));
        server.handle("GET", QStringLiteral("/channels/c1/messages"), [this](const RecordedRequest &r, Responder answer) {
            if (holdPages)
                heldPages.append({r, answer});
            else
                answer.reply(page(r));
        });
        server.handle("POST", QStringLiteral("/channels/c1/socket-ticket"), [this](const RecordedRequest &, Responder answer) {
            if (ticketsAnswered)
                answer.reply(CannedReply::json(200, QJsonObject{{"ticket", QStringLiteral("t%1").arg(++ticketCounter)}}));
            else
                heldTickets.append(answer);
        });
        server.always("POST", QStringLiteral("/channels/c1/read"), CannedReply::noContent());
    }

    // Messages 1..n, authors alternating bob / ann, one minute apart.
    void seed(int n, const QString &author = {})
    {
        history.clear();
        for (int id = n; id >= 1; --id)
            history.append(json(id, author.isEmpty() ? (id % 2 ? QStringLiteral("bob") : QStringLiteral("ann")) : author));
    }

    static QJsonObject json(int id, const QString &author, const QString &body = {})
    {
        MsgData s;
        s.id = QString::number(id);
        s.author = author;
        s.createdAt = QDateTime(QDate(2026, 12, 5), QTime(10, 0), Qt::UTC).addSecs(id * 60).toString(Qt::ISODate);
        s.body = body;
        return messageJson(s);
    }

    CannedReply page(const RecordedRequest &r) const
    {
        const QUrlQuery query(r.query);
        const QString before = query.queryItemValue(QStringLiteral("before"));
        const QString q = query.queryItemValue(QStringLiteral("q"), QUrl::FullyDecoded).replace('+', ' ');
        QJsonArray out;
        std::optional<QString> next;
        for (const QJsonObject &m : history) {
            const MessageId id = mid(m.value("id").toString());
            if (!before.isEmpty() && !(id < mid(before)))
                continue;
            if (!q.isEmpty() && !m.value("body").toString().contains(q))
                continue;
            if (out.size() == kPageSize) {
                next = out.last().toObject().value("id").toString();
                break;
            }
            out.append(m);
        }
        return CannedReply::json(200, pageJson(out, next, lastRead));
    }

    void releasePages()
    {
        const auto held = std::move(heldPages);
        heldPages.clear();
        for (const auto &[request, answer] : held)
            answer.reply(page(request));
    }

    ChannelView &open(Role role = Role::Member, std::function<void(ChannelViewOptions &)> adjust = {})
    {
        Channel channel;
        channel.id = QStringLiteral("c1");
        channel.name = QStringLiteral("general");
        channel.description = QStringLiteral("Talk");
        User user;
        user.id = QStringLiteral("me");
        user.displayName = QStringLiteral("Me");
        ChannelViewOptions options;
        options.clock = clock.get();
        options.random = [this] { return random; };
        options.timeForms = [] { return TimeForms(QTimeZone("Europe/Moscow"), QDate(2026, 12, 13)); };
        options.now = [this] { return now(); };
        if (adjust)
            adjust(options);
        view = std::make_unique<ChannelView>(client, channel, user, role, &window, &confirmation, nullptr, options);
        view->start();
        return *view;
    }

    QDateTime now() const { return start.addMSecs(clock->now()); }

    // The socket's reconnect timers: every timer but the spacing of live reloads and the
    // midnight timer (hours away).
    static bool isReconnect(int delay) { return delay != kLiveReloadSpacingMs && delay < 3600 * 1000; }
    QList<int> reconnectDelays() const
    {
        QList<int> out = clock->delays;
        out.removeIf([](int ms) { return !isReconnect(ms); });
        return out;
    }
    bool reconnectPending() const { return clock->nextIn(isReconnect) >= 0; }
    // Moves the time on to the pending reconnect and fires it; false when none is pending.
    bool fireReconnect()
    {
        if (!reconnectPending())
            return false;
        clock->advance(clock->nextIn(isReconnect));
        return true;
    }

    // Waits until no load runs and no request of the view is outstanding.
    bool settle(int ms = 5000)
    {
        return QTest::qWaitFor([this] { return view && !view->loading() && !view->busy(); }, ms);
    }

    QList<RecordedRequest> pageRequests() const
    {
        return server.requests("GET", QStringLiteral("/channels/c1/messages"));
    }
    QList<RecordedRequest> markers() const { return server.requests("POST", QStringLiteral("/channels/c1/read")); }

    QStringList shownIds() const
    {
        QStringList out;
        for (const MessageRow &row : view->messages()->rows())
            out.append(row.message.id.text());
        return out;
    }
};

} // namespace lumetra::chat::test
