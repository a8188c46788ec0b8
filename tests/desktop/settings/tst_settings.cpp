// The settings view's controller against a scripted host: start-up, sections,
// the application switches with their busy flag and roll-back, notification
// permission, the project page, and the view without a host.
#include "DesktopSettings.h"
#include "FakeHost.h"
#include "KeyValueStore.h"
#include "Preferences.h"

#include <QJsonDocument>
#include <QJsonObject>
#include <QSignalSpy>
#include <QTest>

using namespace lumetra;

namespace {

// Declaration order matters. store and host are built before, and destroyed after, the objects
// that hold references to them. Preferences and DesktopSettings sit behind unique_ptr so the store
// can be seeded before Preferences reads it.
struct Fixture
{
    MemoryKeyValueStore store;
    std::unique_ptr<Preferences> preferences;
    FakeHost host;
    std::unique_ptr<DesktopSettings> settings;

    // present goes to FakeHost. A non-empty stored value is put under Preferences::StorageKey as
    // the raw JSON record before Preferences is built.
    explicit Fixture(bool present = true, const QByteArray &stored = {})
        : host(present)
    {
        if (!stored.isEmpty())
            store.values.insert(QString::fromLatin1(Preferences::StorageKey), stored);
        preferences = std::make_unique<Preferences>(&store);
        settings = std::make_unique<DesktopSettings>(host, *preferences);
    }
    // Spins the event loop for up to 5000 ms, so queued host replies can arrive; returns false if
    // busy never clears.
    bool idle() { return QTest::qWaitFor([this] { return !settings->busy(); }, 5000); }
    // The stored record's member (after the save of this turn).
    QJsonValue stored(const char *member)
    {
        // Processes events for one millisecond, then parses the stored JSON object. A missing
        // member gives an undefined QJsonValue, whose toBool() is false.
        QTest::qWait(1);
        return QJsonDocument::fromJson(store.values.value(QString::fromLatin1(Preferences::StorageKey)))
            .object()
            .value(QLatin1String(member));
    }
};

} // namespace

// Each test builds its own Fixture. busy, errorText and switchesReset are checked after the host
// has answered, which idle() waits for.
class SettingsTest : public QObject
{
    Q_OBJECT

private slots:
    // With no host, every host-facing action does nothing. No call is recorded, sections stay
    // empty, the section stays voice, and the switches keep their preference values: closeToTray
    // is still true after switching it off, and notifications are still off.
    void withoutHost()
    {
        Fixture f(false);
        f.settings->start();
        f.settings->switchCloseToTray(false);
        f.settings->switchAutostart(true);
        f.settings->switchNotifications(true);
        f.settings->openProjectPage();
        f.settings->setSection(QStringLiteral("app"));
        f.settings->update()->checkNow();
        // Gives any queued work 30 ms to reach host.calls before checking that it stayed empty.
        QTest::qWait(30);
        QVERIFY(f.host.calls.isEmpty());
        QVERIFY(!f.settings->hostPresent());
        QCOMPARE(f.settings->sections(), QStringList{});
        QCOMPARE(f.settings->section(), QStringLiteral("voice"));
        QVERIFY(f.preferences->closeToTray());
        QVERIFY(!f.preferences->notifications());
        QCOMPARE(f.settings->errorText(), QString());
        // The voice settings and the hotkey recorder work all the same.
        f.settings->recordButtonClicked(QStringLiteral("audioHotkey"));
        // Scan code 0, so the hotkey name comes from the Qt key alone.
        f.settings->keyEvent(0, int(Qt::Key_F6), QString(), 0, false, false);
        QCOMPARE(f.preferences->audioHotkey(), QStringLiteral("F6"));
    }

    // The offered sections depend only on whether the host reports an updater.
    void startUp_data()
    {
        QTest::addColumn<bool>("updater");
        QTest::addColumn<QStringList>("sections");
        QTest::newRow("with updater") << true << QStringList{"voice", "keys", "app", "updates"};
        QTest::newRow("without updater") << false << QStringList{"voice", "keys", "app"};
    }

    void startUp()
    {
        QFETCH(bool, updater);
        QFETCH(QStringList, sections);
        // The stored record turns close-to-tray off, so start-up must push setCloseToTray(false)
        // to the host.
        Fixture f(true, "{\"closeToTray\":false,\"checkUpdates\":false}");
        f.host.updater = updater;
        f.host.autostart = true;
        f.settings->start();
        // start() sets busy before any reply arrives, and the autostart state stays unknown until
        // the host answers.
        QVERIFY(f.settings->busy());
        QVERIFY(!f.settings->autostartKnown());
        QVERIFY(f.idle());
        QTRY_COMPARE(f.settings->sections(), sections);
        // The exact order of host calls at start-up: version, the updater query, the stored
        // close-to-tray value, then the autostart query.
        QCOMPARE(f.host.calls, (QStringList{"version()", "updaterAvailable()", "setCloseToTray(false)", "autostartEnabled()"}));
        QVERIFY(!f.host.closeToTray);
        QCOMPARE(f.settings->appVersion(), QStringLiteral("0.1.51"));
        QVERIFY(f.settings->autostartKnown());
        QVERIFY(f.settings->autostartOn());
        QCOMPARE(f.settings->errorText(), QString());
        // Start-up runs once.
        f.settings->start();
        QTest::qWait(20);
        // A second start() adds no host call, so the count stays at the four calls above.
        QCOMPARE(f.host.calls.size(), 4);
    }

    // Which start-up error is shown when close-to-tray, the autostart query, or both fail. version
    // fails in every row but must never be shown.
    void startUpFailures_data()
    {
        QTest::addColumn<QString>("trayError");
        QTest::addColumn<QString>("autostartError");
        QTest::addColumn<QString>("shown");
        QTest::addColumn<bool>("known");
        // When both fail, the close-to-tray error wins, matching its earlier place in the call
        // order. A failed autostart query leaves autostartKnown false.
        QTest::newRow("both fail: the first in order") << "tray refused" << "no autostart" << "tray refused" << false;
        QTest::newRow("only the start-at-login query") << QString() << "no autostart" << "no autostart" << false;
        QTest::newRow("only close-to-tray") << "tray refused" << QString() << "tray refused" << true;
    }

    void startUpFailures()
    {
        QFETCH(QString, trayError);
        QFETCH(QString, autostartError);
        QFETCH(QString, shown);
        QFETCH(bool, known);
        Fixture f;
        if (!trayError.isEmpty())
            f.host.failNext(QStringLiteral("setCloseToTray"), trayError);
        if (!autostartError.isEmpty())
            f.host.failNext(QStringLiteral("autostartEnabled"), autostartError);
        f.host.failNext(QStringLiteral("version"), QStringLiteral("no version"));
        f.settings->start();
        QVERIFY(f.idle());
        QCOMPARE(f.settings->errorText(), shown);
        QCOMPARE(f.settings->autostartKnown(), known);
        QCOMPARE(f.settings->appVersion(), QString()); // a failed version query is ignored
    }

    // setSection accepts only offered names. With no updater, "updates" is ignored and the section
    // stays voice.
    void sections()
    {
        Fixture f;
        f.host.updater = false;
        f.settings->start();
        QVERIFY(f.idle());
        f.settings->setSection(QStringLiteral("updates")); // not offered
        QCOMPARE(f.settings->section(), QStringLiteral("voice"));
        f.settings->setSection(QStringLiteral("keys"));
        QCOMPARE(f.settings->section(), QStringLiteral("keys"));
        // Closing and opening the dialog keeps the last section.
        f.settings->setDialogOpen(true);
        f.settings->setDialogOpen(false);
        f.settings->setDialogOpen(true);
        QCOMPARE(f.settings->section(), QStringLiteral("keys"));
    }

    void closeToTray_data()
    {
        QTest::addColumn<QString>("failure");
        QTest::newRow("accepted") << QString();
        QTest::newRow("refused") << "Не удалось";
    }

    // The preference changes at once and busy holds until the host answers. A refusal rolls both
    // the preference and the saved record back, shows the host's text and emits switchesReset
    // once.
    void closeToTray()
    {
        QFETCH(QString, failure);
        Fixture f;
        f.settings->start();
        QVERIFY(f.idle());
        QSignalSpy reset(f.settings.get(), &DesktopSettings::switchesReset);
        if (!failure.isEmpty())
            f.host.failNext(QStringLiteral("setCloseToTray"), failure);
        f.settings->switchCloseToTray(false);
        QVERIFY(f.settings->busy());
        QVERIFY(!f.preferences->closeToTray()); // set at once, before the host answers
        QVERIFY(f.idle());
        QCOMPARE(f.host.calls.last(), QStringLiteral("setCloseToTray(false)"));
        QCOMPARE(f.preferences->closeToTray(), !failure.isEmpty());
        // Reads the saved JSON rather than the in-memory preference, so a roll-back must also be
        // persisted.
        QCOMPARE(f.stored("closeToTray").toBool(), !failure.isEmpty());
        QCOMPARE(f.settings->errorText(), failure);
        QCOMPARE(reset.count(), failure.isEmpty() ? 0 : 1);
    }

    void autostart_data()
    {
        QTest::addColumn<bool>("on");
        QTest::addColumn<QString>("failure");
        QTest::newRow("enable") << true << QString();
        QTest::newRow("enable refused") << true << "Нет доступа к папке автозапуска";
        QTest::newRow("disable") << false << QString();
        QTest::newRow("disable refused") << false << "Нет доступа";
    }

    // Start-up reads the autostart state from host.autostart, set here to the opposite of the
    // target. The switch calls enable or disable; a refusal leaves autostartOn at its old value
    // and emits one switchesReset.
    void autostart()
    {
        QFETCH(bool, on);
        QFETCH(QString, failure);
        Fixture f;
        f.host.autostart = !on;
        f.settings->start();
        QVERIFY(f.idle());
        QCOMPARE(f.settings->autostartOn(), !on);
        QSignalSpy reset(f.settings.get(), &DesktopSettings::switchesReset);
        if (!failure.isEmpty())
            f.host.failNext(on ? QStringLiteral("enableAutostart") : QStringLiteral("disableAutostart"), failure);
        f.settings->switchAutostart(on);
        QVERIFY(f.idle());
        QCOMPARE(f.host.calls.last(), on ? QStringLiteral("enableAutostart()") : QStringLiteral("disableAutostart()"));
        QCOMPARE(f.settings->autostartOn(), failure.isEmpty() ? on : !on);
        QCOMPARE(f.settings->errorText(), failure);
        QCOMPARE(reset.count(), failure.isEmpty() ? 0 : 1);
    }

    // If the start-up autostart query failed, the state stays unknown and switchAutostart sends
    // neither enableAutostart() nor disableAutostart().
    void autostartWaitsForItsState()
    {
        Fixture f;
        f.host.failNext(QStringLiteral("autostartEnabled"), QStringLiteral("no"));
        f.settings->start();
        QVERIFY(f.idle());
        f.settings->switchAutostart(true);
        QTest::qWait(20);
        // The filter matches enableAutostart() and disableAutostart() by their shared suffix, but
        // not autostartEnabled().
        QCOMPARE(f.host.calls.filter(QStringLiteral("Autostart()")), QStringList{});
    }

    // Switching on first queries notificationPermission. requestNotificationPermission is sent
    // only when that query succeeds and reports not allowed. Only "granted" switches on; "denied"
    // and "default" give the refused text, and a failing query or request shows the host's error
    // text.
    void notifications_data()
    {
        QTest::addColumn<bool>("allowed");
        QTest::addColumn<QString>("answer");
        QTest::addColumn<QString>("queryError");
        QTest::addColumn<QString>("requestError");
        QTest::addColumn<bool>("on");
        QTest::addColumn<QString>("error");
        const QString refused = QStringLiteral("Система не разрешила приложению показывать уведомления.");
        QTest::newRow("already allowed") << true << "denied" << QString() << QString() << true << QString();
        QTest::newRow("granted on request") << false << "granted" << QString() << QString() << true << QString();
        QTest::newRow("denied") << false << "denied" << QString() << QString() << false << refused;
        QTest::newRow("left undecided") << false << "default" << QString() << QString() << false << refused;
        QTest::newRow("query fails") << false << "granted" << "D-Bus недоступна" << QString() << false
                                     << "D-Bus недоступна";
        QTest::newRow("request fails") << false << "granted" << QString() << "Нет ответа" << false << "Нет ответа";
    }

    void notifications()
    {
        QFETCH(bool, allowed);
        QFETCH(QString, answer);
        QFETCH(QString, queryError);
        QFETCH(QString, requestError);
        QFETCH(bool, on);
        QFETCH(QString, error);
        Fixture f;
        f.settings->start();
        QVERIFY(f.idle());
        // Start-up's calls are cleared, so the contains check below sees only this switch's calls.
        f.host.calls.clear();
        f.host.notificationsAllowed = allowed;
        f.host.permissionAnswer = answer;
        if (!queryError.isEmpty())
            f.host.failNext(QStringLiteral("notificationPermission"), queryError);
        if (!requestError.isEmpty())
            f.host.failNext(QStringLiteral("requestNotificationPermission"), requestError);
        QSignalSpy reset(f.settings.get(), &DesktopSettings::switchesReset);
        f.settings->switchNotifications(true);
        QVERIFY(f.settings->busy());
        QVERIFY(f.idle());
        QCOMPARE(f.preferences->notifications(), on);
        QCOMPARE(f.settings->errorText(), error);
        // Every row that ends switched off emits switchesReset once, so the switch shows the
        // preference again.
        QCOMPARE(reset.count(), on ? 0 : 1);
        QCOMPARE(f.host.calls.contains(QStringLiteral("requestNotificationPermission()")), !allowed && queryError.isEmpty());

        // Switching off asks nothing.
        f.host.calls.clear();
        f.settings->switchNotifications(false);
        QVERIFY(f.idle());
        QVERIFY(!f.preferences->notifications());
        QCOMPARE(f.host.calls, QStringList{});
        QCOMPARE(f.settings->errorText(), QString()); // a new busy action clears the error
    }

    // While one host action is pending, the other switches are refused at once: no host call, no
    // preference change and one switchesReset each. The pending action still completes once its
    // reply is let through.
    void busyFlagDropsOtherSwitches()
    {
        Fixture f;
        f.settings->start();
        QVERIFY(f.idle());
        // Holding replies keeps the autostart answer back, so busy is still set when the other
        // switches are tried.
        f.host.holdReplies(true);
        f.settings->switchAutostart(true);
        QVERIFY(f.settings->busy());
        QSignalSpy reset(f.settings.get(), &DesktopSettings::switchesReset);
        f.settings->switchCloseToTray(false);
        f.settings->switchNotifications(true);
        QCOMPARE(reset.count(), 2); // the switches show their state again
        QVERIFY(f.preferences->closeToTray());
        QVERIFY(!f.preferences->notifications());
        QCOMPARE(f.host.calls.filter(QStringLiteral("setCloseToTray")).size(), 1); // only start-up's
        QCOMPARE(f.host.calls.filter(QStringLiteral("notificationPermission")), QStringList{});
        f.host.holdReplies(false);
        // After release, the held enableAutostart reply completes and autostartOn reads true.
        f.host.releaseReplies();
        QVERIFY(f.idle());
        QVERIFY(f.settings->autostartOn());
    }

    // A successful open leaves errorText empty. A failure shows a fixed message instead of the
    // host's own text.
    void projectPage()
    {
        Fixture f;
        f.settings->start();
        QVERIFY(f.idle());
        f.settings->openProjectPage();
        QTRY_COMPARE(f.host.calls.last(), QStringLiteral("openProjectPage()"));
        // Waits a little longer, so that a late error from the first open would show up before the
        // check.
        QTest::qWait(10);
        QCOMPARE(f.settings->errorText(), QString());
        f.host.failNext(QStringLiteral("openProjectPage"), QStringLiteral("xdg-open не найден"));
        f.settings->openProjectPage();
        QTRY_COMPARE(f.settings->errorText(), QStringLiteral("Не удалось открыть страницу проекта."));
    }

    // What the hotkeys section says about the desktop's global hotkeys: why they are
    // missing (never a library's English text), or the keys the desktop bound instead.
    void hotkeyStatus_data()
    {
        QTest::addColumn<bool>("available");
        QTest::addColumn<QString>("reason");
        QTest::addColumn<QStringList>("bound"); // key, trigger, key, trigger, ...
        QTest::addColumn<QString>("expected");
        const QString window = QStringLiteral(" Push-to-talk (F8) работает, пока окно Lumetra в фокусе.");
        QTest::newRow("as stored") << true << QString() << QStringList{"F8", "F8"} << QString();
        // Ctrl+Shift+X is none of the configured keys (F8, the microphone's Ctrl+Shift+M, the
        // audio default F10), so its rebinding is left out. The two changed pairs are listed in
        // the given order.
        QTest::newRow("desktop bound other keys")
            << true << QString() << QStringList{"F8", "Ctrl+Alt+T", "Ctrl+Shift+M", "Meta+M", "Ctrl+Shift+X", "Meta+X"}
            << QStringLiteral("Рабочий стол назначил: Ctrl+Alt+T вместо F8, Meta+M вместо Ctrl+Shift+M.");
        QTest::newRow("missing, Russian reason")
            << false << QStringLiteral("Рабочий стол не даёт глобальных клавиш.") << QStringList{}
            << QStringLiteral("Рабочий стол не даёт глобальных клавиш.") + window;
        // A reason that is not in Russian is replaced with a fixed text. The push-to-talk sentence
        // is appended whenever global hotkeys are missing.
        QTest::newRow("missing, English reason replaced")
            << false << QStringLiteral("org.freedesktop.DBus.Error.ServiceUnknown: no such name") << QStringList{}
            << QStringLiteral("Глобальные клавиши на этом рабочем столе недоступны.") + window;
    }

    void hotkeyStatus()
    {
        QFETCH(bool, available);
        QFETCH(QString, reason);
        QFETCH(QStringList, bound);
        QFETCH(QString, expected);
        Fixture f;
        f.preferences->setMicrophoneHotkey(QStringLiteral("Ctrl+Shift+M"));
        QSignalSpy changed(f.settings.get(), &DesktopSettings::hotkeyStatusChanged);
        GlobalHotkeyStatus status{available, reason, {}};
        // Stops at i + 1 < size, so an odd trailing entry is dropped instead of being read past
        // the end.
        for (qsizetype i = 0; i + 1 < bound.size(); i += 2)
            status.boundTriggers.insert(bound[i], bound[i + 1]);
        f.host.setGlobalHotkeys(status);
        // One setGlobalHotkeys must produce exactly one hotkeyStatusChanged.
        QCOMPARE(changed.size(), 1);
        QCOMPARE(f.settings->hotkeyStatus(), expected);
        // A controller with no host gives an empty status for the same input.
        Fixture none(false);
        none.host.setGlobalHotkeys(status);
        QCOMPARE(none.settings->hotkeyStatus(), QString());
    }

    // Static text helpers. A strength of 0 gets its own label and any other value becomes a
    // percentage; each noise mode has a fixed hint.
    void viewTexts()
    {
        QCOMPARE(DesktopSettings::strengthAnnouncement(0), QStringLiteral("Только нейросеть"));
        QCOMPARE(DesktopSettings::strengthAnnouncement(5), QStringLiteral("5%"));
        QCOMPARE(DesktopSettings::strengthAnnouncement(100), QStringLiteral("100%"));
        QCOMPARE(DesktopSettings::noiseHint(QStringLiteral("off")), QStringLiteral("Микрофон передаётся как есть"));
        QCOMPARE(DesktopSettings::noiseHint(QStringLiteral("standard")),
                 QStringLiteral("Встроенный фильтр: убирает ровный гул, клавиатуру почти не трогает"));
        QCOMPARE(DesktopSettings::noiseHint(QStringLiteral("strong")),
                 QStringLiteral("Нейросеть RNNoise: глушит клавиатуру, вентилятор и шум вокруг"));
    }
};

QTEST_GUILESS_MAIN(SettingsTest)
#include "tst_settings.moc"
