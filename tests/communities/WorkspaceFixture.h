#pragma once
// Test doubles and a fixture for the workspace: a virtual clock, scripted confirmation
// and clipboard services, and a workspace wired to a scriptable service on 127.0.0.1,
// whose open channel views talk to one of their own.

#include "ChannelViewFactory.h"
#include "Communities.h"
#include "FakeHost.h"
#include "Preferences.h"
#include "Services.h"
#include "client/memorysecretstore.h"
#include "client/serviceclient.h"
#include "httptestserver.h"
#include "virtualclock.h"
#include "WindowState.h"

#include <QJsonArray>
#include <QJsonObject>
#include <QTest>
#include <QTimer>

#include <algorithm>
#include <memory>

namespace lumetra::test {

// Answers each question with the next scripted answer (OK when none is left), later.
class ScriptedConfirmation final : public ConfirmationService
{
public:
    QStringList questions;
    QList<bool> answers;
    void confirm(const QString &question, const QObject *asker, std::function<void(bool)> answer) override
    {
        questions << question;
        const bool ok = answers.isEmpty() ? true : answers.takeFirst();
        QTimer::singleShot(0, [asker = QPointer<const QObject>(asker), answer = std::move(answer), ok] {
            if (asker)
                answer(ok);
        });
    }
};

class FakeClipboard final : public ClipboardService
{
public:
    bool works = true;
    QStringList written;
    bool writeText(const QString &text) override
    {
        if (!works)
            return false;
        written << text;
        return true;
    }
};

inline QJsonObject community(const QString &id, const QString &name, const QString &role,
                             const QString &description = {})
{
    return {{"id", id}, {"name", name}, {"description", description}, {"role", role}};
}

inline QJsonObject channel(const QString &id, const QString &name, const QString &kind,
                           const QString &parent = {}, int position = 0, bool unread = false)
{
    return {{"id", id}, {"name", name}, {"description", ""}, {"kind", kind},
            {"parent_id", parent.isEmpty() ? QJsonValue(QJsonValue::Null) : QJsonValue(parent)},
            {"position", position}, {"unread", unread}, {"community_id", "c1"}};
}

inline QJsonObject member(const QString &id, const QString &name, const QString &role, bool megaAdmin = false)
{
    return {{"id", id}, {"display_name", name}, {"username", name.toLower()}, {"role", role},
            {"mega_admin", megaAdmin}};
}

inline QJsonObject presenceEntry(const QString &channelId, const QString &id, const QString &name)
{
    return {{"channel_id", channelId}, {"id", id}, {"display_name", name}, {"mega_admin", false}};
}

// The views of the channels a workspace opens, on a service and a clock of their own, so
// that the workspace's requests and timers stay the workspace's alone.
struct ChannelViews
{
    HttpTestServer server;
    MemorySecretStore store;
    ServiceClient client{server.baseUrl(), store};
    chat::ManualWindowState window;
    VirtualClock clock;
    chat::ChannelViewFactory factory;

    explicit ChannelViews(ConfirmationService &confirmation) : factory(client, window, confirmation, clock)
    {
        client.setSession(std::make_shared<Session>(Session{QStringLiteral("a1"), QStringLiteral("r1")}));
    }
};

// A workspace for the user "me" against a scriptable service.
struct Workspace
{
    HttpTestServer server;
    MemorySecretStore store;
    ServiceClient client{server.baseUrl(), store};
    FakeHost host;
    Preferences preferences{nullptr};
    VirtualClock clock;
    ScriptedConfirmation confirmation;
    FakeClipboard clipboard;
    ChannelViews channelViews{confirmation};
    CommunitiesServices services{client, host, preferences, clock, confirmation, clipboard, channelViews.factory};
    std::unique_ptr<Communities> view;

    explicit Workspace(bool hostPresent = true) : host(hostPresent)
    {
        client.setSession(std::make_shared<Session>(Session{QStringLiteral("a1"), QStringLiteral("r1")}));
        view = std::make_unique<Communities>(services, QStringLiteral("me"));
    }

    // Steady answers for one community's three lists and its presence.
    void serveCommunity(const QString &id, const QJsonArray &channels, const QJsonArray &members,
                        const QJsonArray &bans = {}, const QJsonArray &presence = {})
    {
        const QString base = QStringLiteral("/communities/") + id;
        server.always("GET", base + "/channels", CannedReply::json(200, channels));
        server.always("GET", base + "/members", CannedReply::json(200, members));
        server.always("GET", base + "/bans", CannedReply::json(200, bans));
        server.always("GET", base + "/voice/presence", CannedReply::json(200, presence));
    }
    void serveCommunities(const QJsonArray &communities)
    {
        server.always("GET", "/communities", CannedReply::json(200, communities));
    }

    // Starts the view and waits until its first load is done.
    bool startAndSettle()
    {
        view->start();
        return settle();
    }
    bool settle(int ms = 5000)
    {
        return QTest::qWaitFor([this] { return !view->busy(); }, ms);
    }
    int count(const QByteArray &method, const QString &route) const
    {
        return int(server.requests(method, route).size());
    }
};

} // namespace lumetra::test
