// Voice inside the frame: sign-out leaves voice before the service sign-out, a voice
// session that finds the sign-in expired signs out, each sign-in gets a fresh session,
// the workspace's joinVoice and the settings flags reach voice, and the window's keys
// drive push-to-talk without a host. Voice runs on FakeRoom with file audio.
#include "AppFrame.h"
#include "ChannelViewFactory.h"
#include "Communities.h"
#include "DesktopSettings.h"
#include "FrameVoice.h"
#include "Services.h"
#include "VoiceSessionFixture.h"
#include "WindowState.h"
#include "client/memorysecretstore.h"
#include "client/serviceclient.h"
#include "httptestserver.h"

#include <QDir>
#include <QJsonArray>
#include <QJsonObject>
#include <QKeyEvent>
#include <QQmlApplicationEngine>
#include <QQuickItem>
#include <QQuickWindow>
#include <QTest>
#include <QWindow>
#include <QtQml/qqmlextensionplugin.h>

// Imports the statically linked QML plugins so Main.qml can resolve their modules.
Q_IMPORT_QML_PLUGIN(Lumetra_AppPlugin)
Q_IMPORT_QML_PLUGIN(Lumetra_VoicePlugin)
Q_IMPORT_QML_PLUGIN(Lumetra_CommunitiesPlugin)
Q_IMPORT_QML_PLUGIN(Lumetra_ChatPlugin)
Q_IMPORT_QML_PLUGIN(Lumetra_DesktopPlugin)
Q_IMPORT_QML_PLUGIN(Lumetra_AdminPlugin)

using namespace lumetra;
using namespace lumetra::test;

namespace {

// Depth-first pre-order search over visual children that returns the first match, or nullptr. The
// root itself is never tested.
QQuickItem *findItem(QQuickItem *root, const std::function<bool(QQuickItem *)> &match)
{
    for (QQuickItem *child : root->childItems()) {
        if (match(child))
            return child;
        if (QQuickItem *found = findItem(child, match))
            return found;
    }
    return nullptr;
}

// The text the failed hotkey unregistration reports, compared verbatim with the frame's error
// text.
const QString Busy = QStringLiteral("Клавиша F8 занята другой программой.");

// One program's front-end with voice, against a scripted service.
struct Program
{
    // server is declared first, so its baseUrl() is ready when client is built. Login always
    // succeeds, /me returns a non-administrator, logout answers with no content, and refresh
    // always fails with 401, so no stored token can be restored.
    explicit Program(bool hostPresent = true)
        : host(hostPresent), client(server.baseUrl(), secrets), frame(client, host), preferences(&store)
    {
        server.always("POST", "/auth/login", CannedReply::json(200, QJsonObject{{"access_token", "a1"}, {"refresh_token", "r1"}}));
        server.always("GET", "/me", CannedReply::json(200, QJsonObject{{"id", "u1"}, {"username", "alice"},
                                                                       {"display_name", "Алиса"}, {"is_admin", false},
                                                                       {"mega_admin", false}}));
        server.always("POST", "/auth/logout", CannedReply::noContent());
        server.always("POST", "/auth/refresh", CannedReply::error(401, "invalid_refresh_token"));
        // Built in the body because it needs room. The audio engine sees only a default input and
        // output and uses file streams, so no real device is touched.
        media = std::make_unique<VoiceMedia>(
            room,
            [] {
                auto list = std::make_unique<StaticAudioDevices>(
                    QList<AudioDeviceInfo>{{kAudioInput, kDefaultDevice, QStringLiteral("Default")},
                                           {kAudioOutput, kDefaultDevice, QStringLiteral("Default")}});
                return std::make_unique<AudioEngine>(std::move(list), std::make_unique<FileAudioStreams>());
            },
            nullptr, [] { return MicrophoneSettings{}; });
        // Each sign-in's session is made by this factory, which counts it. Every session points at
        // Program's fakes, so Program must outlive all of them.
        voice = std::make_unique<FrameVoice>(frame, [this] {
            ++sessionsMade;
            VoiceSession::Services s;
            s.room = &room;
            s.media = media.get();
            s.tokens = desk.source();
            s.preferences = &preferences;
            s.host = &host;
            s.store = &store;
            s.clock = &clock;
            s.reachability = &network;
            return std::make_unique<VoiceSession>(s);
        });
    }
    // The voice object is destroyed first, while the frame, room, media and other fakes its
    // sessions point to are still alive.
    ~Program() { voice.reset(); }

    bool signIn()
    {
        frame.setEmail("alice@example.org");
        frame.setPassword("secret");
        frame.submit();
        // Waits up to 5 seconds for the sign-in to finish.
        return QTest::qWaitFor([this] { return frame.signedIn(); }, 5000);
    }
    // Joins through the frame, as the workspace does, and connects.
    void joinAndConnect(const QString &channelId)
    {
        // Asks the desk for a token; answer() supplies it, simulateConnected() finishes the room
        // connection, and settle() lets the session handle both before the caller checks it.
        frame.joinVoice(voiceChannel(channelId, "Голос"));
        desk.answer("t-" + channelId);
        room.simulateConnected(QStringLiteral("me"));
        SessionFixture::settle();
    }
    // The number of logout requests the server recorded, used to check when the service sign-out
    // happened.
    int logouts() const { return int(server.requests("POST", "/auth/logout").size()); }

    HttpTestServer server;
    MemorySecretStore secrets;
    FakeHost host;
    ServiceClient client;
    AppFrame frame;
    MemoryKeyValueStore store;
    Preferences preferences;
    FakeRoom room;
    TokenDesk desk;
    VirtualClock clock;
    ManualReachability network;
    std::unique_ptr<VoiceMedia> media;
    // Counts the factory's calls; eachSignInGetsAFreshSession expects 2 after two sign-ins.
    int sessionsMade = 0;
    std::unique_ptr<FrameVoice> voice;
};

// The whole window around a Program: an empty workspace's services, the settings
// and the main window, loaded (hidden).
struct MainWindow
{
    // Fields are declared in dependency order: clock, confirmation and channelWindow exist before
    // channelViews, and channelViews before workspace. engine is declared after them, so it is
    // destroyed first, before the objects it was given.
    explicit MainWindow(Program &p)
        : channelViews(p.client, channelWindow, confirmation, clock)
        , workspace(p.client, p.host, p.preferences, clock, confirmation, clipboard, channelViews)
        , settings(p.host, p.preferences)
    {
        engine.addImportPath(QStringLiteral("qrc:/"));
        // Set before load(), so Main.qml has them as it is created.
        engine.setInitialProperties({{"frame", QVariant::fromValue(&p.frame)},
                                     {"preferences", QVariant::fromValue<QObject *>(&p.preferences)},
                                     {"workspaceServices", QVariant::fromValue(&workspace)},
                                     {"settings", QVariant::fromValue<QObject *>(&settings)},
                                     {"voice", QVariant::fromValue<QObject *>(p.voice.get())}});
        engine.load(QUrl(QStringLiteral("qrc:/Lumetra/App/Main.qml")));
        // Null when loading failed; every caller checks it with QVERIFY.
        window = qobject_cast<QQuickWindow *>(engine.rootObjects().value(0));
    }
    QtClock clock;
    DialogConfirmation confirmation;
    SystemClipboard clipboard;
    chat::QWindowState channelWindow;
    chat::ChannelViewFactory channelViews;
    CommunitiesServices workspace;
    DesktopSettings settings;
    QQmlApplicationEngine engine;
    QQuickWindow *window = nullptr;
};

} // namespace

class FrameVoiceTest : public QObject
{
    Q_OBJECT
private slots:
    void initTestCase()
    {
        initAudioRuntime();
        // Software rendering lets grabWindow() and layout run without a GPU.
        QQuickWindow::setGraphicsApi(QSGRendererInterface::Software);
    }

    // The whole window: the dock shows above the account panel while in a channel.
    void dockSitsAboveTheAccountPanel()
    {
        Program p;
        // The rest of the signed-in window: an empty workspace and the settings.
        p.server.always("GET", "/communities", CannedReply::json(200, QJsonArray{}));
        MainWindow main(p);
        QQuickWindow *window = main.window;
        QVERIFY(window);
        window->show();
        QVERIFY(p.signIn());
        // Searched afresh on each call, since the dock item is created and destroyed with the
        // signed-in layout.
        auto dockPlace = [window] {
            return findItem(window->contentItem(),
                            [](QQuickItem *i) { return i->objectName() == QLatin1String("voice-dock"); });
        };
        QTRY_VERIFY(dockPlace());
        QVERIFY(!dockPlace()->isVisible()); // no channel, no error: nothing shown

        p.frame.joinVoice(voiceChannel("v1", "Общий голос"));
        p.desk.answer("t");
        // Connects with one other participant, so the dock has content to show.
        p.room.simulateConnected(QStringLiteral("me"), {{"bob", "Борис", "", true}});
        SessionFixture::settle();
        QQuickItem *dock = dockPlace();
        QTRY_VERIFY(dock->isVisible());
        QVERIFY(dock->height() > 0);
        QQuickItem *account = findItem(window->contentItem(), [](QQuickItem *i) {
            return QString::fromLatin1(i->metaObject()->className()).startsWith(QLatin1String("AccountPanel"));
        });
        QVERIFY(account);
        auto inScene = [](QQuickItem *i) { return i->mapRectToScene(QRectF(0, 0, i->width(), i->height())); };
        // The layout settles at the next polish.
        QTRY_COMPARE(inScene(dock).width(), inScene(account).width());
        QCOMPARE(inScene(dock).left(), inScene(account).left());
        // Same width and left edge, with the dock's bottom on the panel's top, so the dock sits
        // directly above the panel.
        QCOMPARE(inScene(dock).bottom(), inScene(account).top());
        const QImage shot = window->grabWindow();
        QVERIFY(!shot.isNull());
        // Saved to the working directory so the layout can be inspected after a run.
        shot.save(QDir::current().filePath(QStringLiteral("frame-voice-dock.png")));

        // Signed out, the layout and its dock are gone.
        p.frame.signOut();
        QTRY_VERIFY(!p.frame.signedIn());
        // The dock item is gone entirely, not just hidden.
        QTRY_VERIFY(!dockPlace());
    }

    // The account panel shows a short display name whole once a community is open, as
    // it does the login beside it.
    void accountPanelShowsTheWholeName_data()
    {
        QTest::addColumn<QString>("name");
        // Short names from two letters up to a two-word name with a space.
        for (const char *n : {"Путь", "Аня", "Ли", "Иван Петров"})
            QTest::newRow(n) << QString::fromUtf8(n);
    }
    void accountPanelShowsTheWholeName()
    {
        QFETCH(QString, name);
        Program p;
        // Queued, so only the first /me answer carries this name.
        p.server.enqueue("GET", "/me", CannedReply::json(200, QJsonObject{{"id", "u1"}, {"username", "putj"},
                                                                         {"display_name", name}, {"is_admin", false},
                                                                         {"mega_admin", false}}));
        p.server.always("GET", "/communities", CannedReply::json(200, QJsonArray{QJsonObject{
                                                   {"id", "c1"}, {"name", "Рейд"}, {"description", ""}, {"role", "member"}}}));
        p.server.always("GET", "/communities/c1/channels", CannedReply::json(200, QJsonArray{}));
        p.server.always("GET", "/communities/c1/members", CannedReply::json(200, QJsonArray{}));
        p.server.always("GET", "/communities/c1/voice/presence", CannedReply::json(200, QJsonArray{}));
        MainWindow main(p);
        QQuickWindow *window = main.window;
        QVERIFY(window);
        window->show();
        QVERIFY(p.signIn());
        // The members request shows the community has opened, after which the panel shows the
        // name.
        QTRY_VERIFY(!p.server.requests("GET", "/communities/c1/members").isEmpty());
        QQuickItem *shown = nullptr;
        // The assignment inside QTRY_VERIFY keeps the matched item for the truncation check.
        QTRY_VERIFY((shown = findItem(window->contentItem(), [&](QQuickItem *i) {
                         return i->inherits("QQuickText") && i->property("text").toString() == name && i->isVisible()
                             && i->width() > 0;
                     })) != nullptr);
        QTest::qWait(200); // the layout settles at the next polish
        // The failure message gives the laid-out width against the implicit width.
        QVERIFY2(!shown->property("truncated").toBool(),
                 qPrintable(QStringLiteral("%1 of %2").arg(shown->width()).arg(shown->implicitWidth())));
    }

    // A question open when the session ends goes with it: after signing in again no
    // dialog shows, and a late OK sends nothing.
    void questionEndsWithTheSession()
    {
        Program p;
        p.server.always("GET", "/communities", CannedReply::json(200, QJsonArray{QJsonObject{
                                                   {"id", "c1"}, {"name", "Рейд"}, {"description", ""}, {"role", "member"}}}));
        p.server.always("GET", "/communities/c1/channels", CannedReply::json(200, QJsonArray{}));
        p.server.always("GET", "/communities/c1/members", CannedReply::json(200, QJsonArray{}));
        p.server.always("GET", "/communities/c1/voice/presence", CannedReply::json(200, QJsonArray{}));
        p.server.always("POST", "/communities/c1/leave", CannedReply::noContent());
        MainWindow main(p);
        QQuickWindow *window = main.window;
        QVERIFY(window);
        window->show();
        const QString question = QStringLiteral("Покинуть «Рейд»?");
        const auto workspace = [window]() -> Communities * {
            QQuickItem *view = findItem(window->contentItem(), [](QQuickItem *i) {
                // The workspace view is found by its controller property holding a Communities
                // object.
                return i->property("controller").value<Communities *>() != nullptr;
            });
            return view ? view->property("controller").value<Communities *>() : nullptr;
        };
        const auto shown = [window](const QString &text) {
            return findItem(window->contentItem(), [&](QQuickItem *i) {
                       return i->inherits("QQuickText") && i->property("text").toString() == text && i->isVisible();
                   }) != nullptr;
        };
        QVERIFY(p.signIn());
        QTRY_VERIFY(workspace() && workspace()->hasCommunity() && !workspace()->busy());
        workspace()->leaveOrDeleteCommunity();
        // The confirmation is pending synchronously, right after leaveOrDeleteCommunity().
        QVERIFY(main.confirmation.pending());
        QTRY_VERIFY(shown(question));

        p.frame.signOut();
        QTRY_VERIFY(!p.frame.signedIn());
        // Signing out drops the pending question.
        QVERIFY(!main.confirmation.pending());
        QVERIFY(p.signIn());
        QTRY_VERIFY(workspace() && workspace()->hasCommunity() && !workspace()->busy());
        QTest::qWait(300);
        QVERIFY(!shown(question));
        // A late OK after the new sign-in; 100 ms later no leave request may have been sent.
        main.confirmation.answer(true);
        QTest::qWait(100);
        QCOMPARE(p.server.requests("POST", "/communities/c1/leave").size(), 0);
    }

    // The restoring screen is built once the window is shown, shows while the
    // restore runs, and gives way to the sign-in screen when it ends.
    void restoringScreenShowsWithTheWindow()
    {
        Program p;
        // A stored token makes start() send a refresh. The handler keeps the responder unanswered,
        // so the restore stays in progress.
        p.secrets.writeToken("r1");
        Responder held;
        p.server.handle("POST", "/auth/refresh", [&held](const RecordedRequest &, Responder r) { held = r; });
        p.frame.start(); // as the program does: before the window is made
        MainWindow main(p);
        QQuickWindow *window = main.window;
        QVERIFY(window);
        const auto restoring = [window] {
            return findItem(window->contentItem(), [](QQuickItem *i) {
                return QString::fromLatin1(i->metaObject()->className()).startsWith(QLatin1String("RestoringScreen"));
            });
        };
        // Waits until the refresh has arrived but is still unanswered.
        QTRY_VERIFY(held.answered() == false && !p.server.requests("POST", "/auth/refresh").isEmpty());
        QCOMPARE(p.frame.screen(), QString("restoring"));
        QVERIFY(!restoring()); // hidden window: nothing to show it in

        window->show();
        QTRY_VERIFY(restoring() && restoring()->isVisible());

        // The 401 ends the restore, and the frame falls back to sign-in.
        held.reply(CannedReply::error(401, "invalid_refresh_token"));
        QTRY_COMPARE(p.frame.screen(), QString("signIn"));
        QTRY_VERIFY(!restoring());
    }

    void signOutLeavesVoiceBeforeTheService()
    {
        Program p;
        // There is no voice panel until someone is signed in.
        QVERIFY(!p.voice->panel()); // no voice before sign-in
        QVERIFY(p.signIn());
        QVERIFY(p.voice->panel());
        p.joinAndConnect("v1");
        QVERIFY(p.voice->session()->connected());

        int logoutsAtLeave = -1;
        // Records the logout count the first time the session loses its channel, that is, at the
        // moment voice is left.
        connect(p.voice->session(), &VoiceSession::channelChanged, this, [&] {
            if (!p.voice->session()->hasChannel() && logoutsAtLeave < 0)
                logoutsAtLeave = p.logouts();
        });
        p.frame.signOut();
        QTRY_VERIFY(!p.frame.signedIn());
        QCOMPARE(logoutsAtLeave, 0); // voice was left first
        QCOMPARE(p.logouts(), 1);
        QCOMPARE(p.room.connectionState(), RoomConnectionState::Disconnected);
        QVERIFY(p.voice->session()->closed());
        QVERIFY(!p.voice->panel());
        QCOMPARE(p.frame.errorText(), QString());
        QVERIFY(!p.frame.busy());
    }

    void failedLeaveKeepsTheUserSignedIn()
    {
        Program p;
        QVERIFY(p.signIn());
        p.joinAndConnect("v1");
        p.voice->session()->switchPushToTalk();
        SessionFixture::settle();
        QVERIFY(p.voice->session()->pushToTalkOn());
        // With push-to-talk on, the next hotkey unregistration fails. The test expects this to
        // stop the sign-out before the service is called.
        p.host.failNext("unregisterHotkeys", Busy);

        p.frame.signOut();
        QTRY_VERIFY(!p.frame.busy());
        QVERIFY(p.frame.signedIn());
        QCOMPARE(p.frame.errorText(), Busy);
        QCOMPARE(p.logouts(), 0);
        QVERIFY(p.voice->panel());
        QVERIFY(!p.voice->session()->closed());

        // The next attempt goes through.
        p.frame.signOut();
        QTRY_VERIFY(!p.frame.signedIn());
        QCOMPARE(p.logouts(), 1);
    }

    void expiredSignInInVoiceSignsOut()
    {
        Program p;
        QVERIFY(p.signIn());
        p.frame.joinVoice(voiceChannel("v1", "Голос"));
        // Joining asks the token desk once.
        QCOMPARE(p.desk.waiting(), 1);
        // A 401 for the voice token means the sign-in expired, which is expected to sign the user
        // out.
        p.desk.fail(401, QStringLiteral("Войдите в аккаунт."));
        QTRY_VERIFY(!p.frame.signedIn());
        QVERIFY(p.voice->session()->closed());
        QVERIFY(!p.voice->panel());
        QTRY_VERIFY(!p.frame.busy());
    }

    void eachSignInGetsAFreshSession()
    {
        Program p;
        p.frame.setSettingsOpen(true); // the dialog open before signing in
        QVERIFY(p.signIn());
        VoicePanel *first = p.voice->panel();
        QVERIFY(first->settingsOpen());
        p.frame.setHotkeyRecording(true);
        QVERIFY(first->hotkeyRecording());
        p.frame.setSettingsOpen(false); // closing also ends the recording
        QVERIFY(!first->settingsOpen());
        QVERIFY(!first->hotkeyRecording());
        p.joinAndConnect("v1");
        p.voice->session()->toggleDeafen();
        SessionFixture::settle();
        QVERIFY(p.voice->session()->deafened());

        p.frame.signOut();
        QTRY_VERIFY(!p.frame.signedIn());
        QVERIFY(p.signIn());
        // Two sign-ins made two sessions; the second starts undeafened and unclosed.
        QCOMPARE(p.sessionsMade, 2);
        VoiceSession *second = p.voice->session();
        QVERIFY(!second->closed());
        QVERIFY(!second->deafened()); // nothing carried over from the last user
        QCOMPARE(p.voice->panel()->session(), second);
        p.joinAndConnect("v2");
        QCOMPARE(p.desk.lastChannel(), QStringLiteral("v2"));
        QVERIFY(second->connected());
        QCOMPARE(second->channelName(), QStringLiteral("Голос"));
    }

    void joinVoiceReachesTheSession_data()
    {
        QTest::addColumn<bool>("signedIn");
        QTest::addColumn<Channel>("channel");
        QTest::addColumn<QString>("requested"); // channel whose token is asked for; empty: none
        Channel positioned = voiceChannel("v7", "Голос");
        // A channel with a position set still requests its token by id.
        positioned.position = 3;
        QTest::newRow("voice channel") << true << positioned << "v7";
        // A channel without an id requests no token.
        QTest::newRow("no id") << true << voiceChannel({}, "Голос") << "";
        // Signed out, joining requests nothing, even though the channel has an id.
        QTest::newRow("signed out") << false << voiceChannel("v7", {}) << "";
    }

    void joinVoiceReachesTheSession()
    {
        QFETCH(bool, signedIn);
        QFETCH(Channel, channel);
        QFETCH(QString, requested);
        Program p;
        if (signedIn)
            QVERIFY(p.signIn());
        p.frame.joinVoice(channel);
        QCOMPARE(p.desk.lastChannel(), requested);
        if (!requested.isEmpty()) {
            p.desk.answer("t");
            QCOMPARE(p.voice->session()->channelId(), requested);
            QCOMPARE(p.voice->session()->channelName(), channel.name);
        }
    }

    // Without global hotkeys (no host, or a desktop that offers none: a Wayland
    // session without the portal) push-to-talk is taken from the window's keys.
    void windowKeysDrivePushToTalkWithoutGlobalKeys_data()
    {
        QTest::addColumn<bool>("hostPresent");
        QTest::newRow("no host") << false;
        QTest::newRow("host without global keys") << true;
    }

    void windowKeysDrivePushToTalkWithoutGlobalKeys()
    {
        QFETCH(bool, hostPresent);
        Program p(hostPresent);
        // Global hotkeys are reported unavailable, so nothing is registered and push-to-talk falls
        // to the window's keys.
        p.host.setGlobalHotkeys({false, QStringLiteral("Глобальные клавиши недоступны."), {}});
        QWindow window;
        // The window is watched before sign-in; the key handling must still reach the session made
        // at sign-in.
        p.voice->watchWindow(&window);
        QVERIFY(p.signIn());
        p.joinAndConnect("v1");
        p.voice->session()->switchPushToTalk();
        SessionFixture::settle();
        QVERIFY(p.voice->session()->pushToTalkOn());
        QVERIFY(p.host.registeredHotkeys().isEmpty());

        QKeyEvent press(QEvent::KeyPress, Qt::Key_F8, Qt::NoModifier);
        QCoreApplication::sendEvent(&window, &press);
        QVERIFY(p.voice->session()->holding());
        // A held key repeats as release-press pairs; the hold lasts until the real release.
        QKeyEvent repeatRelease(QEvent::KeyRelease, Qt::Key_F8, Qt::NoModifier, QString(), true);
        // The autorepeat release is ignored, so holding() stays true.
        QCoreApplication::sendEvent(&window, &repeatRelease);
        QVERIFY(p.voice->session()->holding());
        QKeyEvent release(QEvent::KeyRelease, Qt::Key_F8, Qt::NoModifier);
        QCoreApplication::sendEvent(&window, &release);
        QVERIFY(!p.voice->session()->holding());

        // Focus moving to another window ends a hold.
        window.show();
        // The window must be active before the focus change below can be observed.
        window.requestActivate();
        QVERIFY(QTest::qWaitForWindowActive(&window));
        QCoreApplication::sendEvent(&window, &press);
        QVERIFY(p.voice->session()->holding());
        QWindow other;
        other.show();
        other.requestActivate();
        QVERIFY(QTest::qWaitForWindowActive(&other));
        // Activating another window ends the hold without any key release.
        QTRY_VERIFY(!p.voice->session()->holding());

        // Other keys are left to the window.
        QKeyEvent f7(QEvent::KeyPress, Qt::Key_F7, Qt::NoModifier);
        // F7 is not the push-to-talk key, so it does not start a hold.
        QCoreApplication::sendEvent(&window, &f7);
        QVERIFY(!p.voice->session()->holding());
    }
};

// A full GUI application, since this test creates and shows windows.
QTEST_MAIN(FrameVoiceTest)
#include "tst_frame_voice.moc"
