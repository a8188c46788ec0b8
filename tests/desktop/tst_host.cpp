/*
 * Checks the Host interface through its two test doubles. NullHost reports itself absent and fails
 * the requests tried here. FakeHost records calls, can hold replies or fail a named call, and
 * tracks registered hotkeys. Replies reach the callback later through the event loop, so each test
 * waits with QTRY_* instead of checking right after the call. guardedReply ties a callback to an
 * owner object, so a reply that arrives after the owner is deleted is dropped.
 */
#include "FakeHost.h"
#include "Host.h"

#include <QSignalSpy>
#include <QTest>

using namespace lumetra;

class HostTest : public QObject
{
    Q_OBJECT
private slots:
    void nullHostIsAbsentAndRefusesEverything()
    {
        NullHost host;
        QVERIFY(!host.present());
        std::optional<HostResult<QStringList>> links;
        std::optional<HostResult<>> tray;
        host.currentLinks([&](const HostResult<QStringList> &r) { links = r; });
        host.setTrayVoiceState(true, true, false, [&](const HostResult<> &r) { tray = r; });
        // Replies never arrive inside the call.
        QVERIFY(!links && !tray);
        // QTRY_VERIFY spins the event loop until both queued replies have arrived or the timeout
        // passes.
        QTRY_VERIFY(links && tray);
        QVERIFY(!links->ok());
        // A failure carries a non-empty error text, not only ok() returning false.
        QVERIFY(!links->error().isEmpty());
        QVERIFY(!tray->ok());
    }

    void guardedReplyIsDroppedWhenItsOwnerIsGone()
    {
        FakeHost host;
        int answered = 0;
        auto *owner = new QObject;
        // This reply is already requested, but its owner is deleted before the event loop runs, so
        // it must never be delivered.
        host.version(guardedReply<QString>(owner, [&](const HostResult<QString> &) { ++answered; }));
        QObject keeper;
        QString seen;
        host.version(guardedReply<QString>(&keeper, [&](const HostResult<QString> &r) { seen = r.value(); }));
        // Deleting here, between the request and its delivery, is the case under test.
        delete owner;
        QTRY_COMPARE(seen, QStringLiteral("0.1.51"));
        // One more pass of the event loop gives a late delivery to the deleted owner the chance to
        // bump answered.
        QCoreApplication::processEvents();
        QCOMPARE(answered, 0);
    }

    void fakeHostHoldsRepliesAndFailsOnRequest()
    {
        FakeHost host;
        // Held replies stay queued until releaseReplies, so the test can inspect them and their
        // order.
        host.holdReplies(true);
        // Only the next setCloseToTray fails, so the first call reports boom and the second
        // succeeds as ok2.
        host.failNext(QStringLiteral("setCloseToTray"), QStringLiteral("boom"));
        QStringList order;
        host.setCloseToTray(false, [&](const HostResult<> &r) { order << (r.ok() ? "ok1" : r.error()); });
        host.setCloseToTray(false, [&](const HostResult<> &r) { order << (r.ok() ? "ok2" : r.error()); });
        QCoreApplication::processEvents();
        QVERIFY(order.isEmpty());
        // processEvents alone must not deliver held replies; both are still counted here.
        QCOMPARE(host.heldReplies(), 2);
        host.releaseReplies();
        QCOMPARE(order, (QStringList{"boom", "ok2"}));
        QCOMPARE(host.closeToTray, false);
        // calls records both requests, including the one that failed.
        QCOMPARE(host.calls, (QStringList{"setCloseToTray(false)", "setCloseToTray(false)"}));
    }

    void fakeHostHotkeysFollowRegistration()
    {
        FakeHost host;
        QList<HotkeyEvent> events;
        std::optional<HostResult<>> first, second;
        host.registerHotkeys({"F9", "Ctrl+Shift+M"}, [&](const HotkeyEvent &e) { events << e; },
                             [&](const HostResult<> &r) { first = r; });
        QTRY_VERIFY(first);
        QVERIFY(first->ok());
        // F9 is already registered by the first call, so registering it again is refused.
        host.registerHotkeys({"F9"}, {}, [&](const HostResult<> &r) { second = r; });
        QTRY_VERIFY(second);
        QVERIFY(!second->ok());
        QVERIFY(host.sendHotkey("F9", HotkeyEvent::State::Pressed));
        QVERIFY(host.sendHotkey("F9", HotkeyEvent::State::Released));
        QCOMPARE(events.size(), 2);
        QCOMPARE(events[1].state, HotkeyEvent::State::Released);
        // Unregistering F9 leaves Ctrl+Shift+M registered, which the last line checks.
        host.unregisterHotkeys({"F9"}, {});
        QTRY_VERIFY(!host.registeredHotkeys().contains("F9"));
        // sendHotkey returns false once the key has no registration.
        QVERIFY(!host.sendHotkey("F9", HotkeyEvent::State::Pressed));
        QVERIFY(host.sendHotkey("Ctrl+Shift+M", HotkeyEvent::State::Pressed));
    }

    void eventsAreTypedSignals()
    {
        FakeHost host;
        // The spies use the Host base signals, so emitting through FakeHost shows the signals are
        // declared on the interface itself.
        QSignalSpy toggles(&host, &Host::voiceToggle);
        QSignalSpy links(&host, &Host::newLinks);
        emit host.voiceToggle(VoiceToggle::Audio);
        emit host.newLinks({"lumetra://invite/x"});
        QCOMPARE(toggles.size(), 1);
        // The argument comes back as a VoiceToggle value, which needs the type to be known to the
        // meta-type system.
        QCOMPARE(toggles[0][0].value<VoiceToggle>(), VoiceToggle::Audio);
        QCOMPARE(links[0][0].toStringList(), QStringList{"lumetra://invite/x"});
    }
};

QTEST_GUILESS_MAIN(HostTest)
#include "tst_host.moc"
