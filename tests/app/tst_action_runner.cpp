// The action runner: one busy flag over every run, a second start of a running action
// refused, failures as the error text (a 401 also ends the session), and runs that end
// silently when cancelled or when their scope goes.

#include "ActionRunner.h"

#include <QPointer>
#include <QSignalSpy>
#include <QTest>

using namespace lumetra;

class ActionRunnerTest : public QObject
{
    Q_OBJECT

private slots:
    // Starts, ends and refusals over two named actions and an unnamed one.
    void busyAndRefusal()
    {
        ActionRunner runner;
        QSignalSpy busy(&runner, &ActionRunner::busyChanged);
        ActionRunner::Done create, again, unnamed;
        int bodies = 0;
        QVERIFY(runner.run("create", [&](QObject *, auto done) { ++bodies; create = done; }));
        QVERIFY(runner.busy());
        QVERIFY(!runner.run("create", [&](QObject *, auto done) { ++bodies; again = done; }));
        QVERIFY(runner.run({}, [&](QObject *, auto done) { ++bodies; unnamed = done; }));
        QVERIFY(runner.run({}, [&](QObject *, auto done) { ++bodies; done(std::nullopt); }));
        QCOMPARE(bodies, 3);
        QVERIFY(!again);

        bool createOk = false;
        create(std::nullopt);
        QVERIFY(runner.busy()); // the unnamed one still runs
        QVERIFY(runner.run("create", [&](QObject *, auto done) { create = done; }, [&](bool ok) { createOk = ok; }));
        create(std::nullopt);
        create(Error::api(500, "twice")); // only the first end counts
        QVERIFY(createOk);
        QCOMPARE(runner.errorText(), QString());
        unnamed(std::nullopt);
        QVERIFY(!runner.busy());
        QCOMPARE(busy.size(), 2);
    }

    void failures_data()
    {
        QTest::addColumn<int>("status");
        QTest::addColumn<bool>("expires");
        QTest::newRow("403") << 403 << false;
        QTest::newRow("401") << 401 << true;
        QTest::newRow("no connection") << 0 << false;
    }
    void failures()
    {
        QFETCH(int, status);
        QFETCH(bool, expires);
        ActionRunner runner;
        QSignalSpy expired(&runner, &ActionRunner::sessionExpired);
        std::optional<bool> after;
        const Error error = status ? Error::api(status, "Нет доступа.") : Error::platform("Сервер недоступен.");
        runner.run("save", [&](QObject *, auto done) { done(error); }, [&](bool ok) { after = ok; });
        QVERIFY(after.has_value() && !*after);
        QCOMPARE(runner.errorText(), error.message());
        QCOMPARE(expired.size(), expires ? 1 : 0);
        QVERIFY(!runner.busy());
        // The next start clears the text.
        runner.run("save", [](QObject *, auto) {});
        QCOMPARE(runner.errorText(), QString());
    }

    // A cancelled run and a run whose scope went end at once; their context goes with
    // them, their late end changes nothing.
    void cancelAndScope()
    {
        ActionRunner runner;
        auto scope = std::make_unique<QObject>();
        QPointer<QObject> joinContext, scopedContext;
        ActionRunner::Done join, scoped;
        bool afterCalled = false;
        auto after = [&](bool) { afterCalled = true; };
        runner.run("join", [&](QObject *run, auto done) { joinContext = run; join = done; }, after);
        runner.run("invite", [&](QObject *run, auto done) { scopedContext = run; scoped = done; }, after, scope.get());
        QCOMPARE(scopedContext->parent(), scope.get());

        runner.cancel("join");
        QVERIFY(joinContext.isNull());
        QVERIFY(!runner.running("join"));
        QVERIFY(runner.busy());
        scope.reset();
        QVERIFY(scopedContext.isNull());
        QVERIFY(!runner.busy());

        join(Error::api(401, "late"));
        scoped(std::nullopt);
        QVERIFY(!afterCalled);
        QCOMPARE(runner.errorText(), QString());
        QVERIFY(runner.run("join", [](QObject *, auto) {})); // free to start again
    }

    // The epoch moves on every start and end, including a cancel.
    void epoch()
    {
        ActionRunner runner;
        const quint64 e0 = runner.epoch();
        ActionRunner::Done done;
        runner.run("a", [&](QObject *, auto d) { done = d; });
        const quint64 e1 = runner.epoch();
        QVERIFY(e1 != e0);
        done(std::nullopt);
        QVERIFY(runner.epoch() != e1);
        const quint64 e2 = runner.epoch();
        runner.run("b", [](QObject *, auto) {});
        runner.cancel("b");
        QVERIFY(runner.epoch() != e2);
    }
};

QTEST_GUILESS_MAIN(ActionRunnerTest)
#include "tst_action_runner.moc"
