// The registration codes view against the reference service: listing, filters,
// batches shown once, the count rule, copying, and the service's refusals.
#include "RegistrationCodes.h"
#include "client/error.h"
#include "client/memorysecretstore.h"
#include "client/serviceclient.h"
#include "servicekit.h"

#include <QJsonObject>
#include <QSignalSpy>
#include <QTest>

#include <ctime>

using namespace lumetra;

namespace {

// Takes the text, or refuses it.
struct TestClipboard final : ClipboardService
{
    // Last accepted text; left untouched by a refused write.
    QString copiedText;
    bool works = true;
    // Returns works, so the controller sees a refused write as a failure.
    bool writeText(const QString &text) override
    {
        if (works)
            copiedText = text;
        return works;
    }
};

// Members are built in declaration order: the secret store before the client that takes it, the
// clipboard before the controller that takes it; the controller is destroyed first.
struct View
{
    MemorySecretStore secrets;
    ServiceClient client;
    TestClipboard clipboard;
    RegistrationCodes codes;

    View(const QString &api, const testkit::User &user)
        : client(api, secrets)
        , codes(client, clipboard)
    {
        // Only the session is set here; nothing is requested until the view is opened.
        client.setSession(std::make_shared<const Session>(Session{user.token, user.refresh}));
    }
    bool idle() { return QTest::qWaitFor([this] { return !codes.busy(); }, 10000); }
    // True only when the load finished within the wait and succeeded; after a refusal loaded stays
    // false.
    bool openAndLoad()
    {
        codes.setOpen(true);
        return idle() && codes.loaded();
    }
    // Reads one role from every visible row, in the model's row order, as strings.
    QStringList column(int role)
    {
        QStringList out;
        auto *m = codes.visibleCodes();
        for (int i = 0; i < m->rowCount(); ++i)
            out << m->data(m->index(i), role).toString();
        return out;
    }
};

} // namespace

class RegistrationCodesTest : public QObject
{
    Q_OBJECT

    std::unique_ptr<testkit::ServiceProcess> m_service;
    std::unique_ptr<testkit::Client> m_http;
    testkit::User m_admin;
    int m_users = 0;

    // With `codeRequired`, registration consumes codes; the administrator then
    // registers with a code added by hand (one used code from the start).
    void freshService(bool codeRequired = false)
    {
        QStringList args{QStringLiteral("--no-rate-limit")};
        if (codeRequired)
            args << QStringLiteral("--code-required");
        // Assigning a new process destroys the previous one, so each call gives an empty database.
        m_service = std::make_unique<testkit::ServiceProcess>(args);
        QVERIFY2(m_service->start(), qPrintable(m_service->output()));
        m_http = std::make_unique<testkit::Client>(m_service->api());
        // With codes required the administrator needs a code, added by hand and then used, so this
        // database starts with one used code.
        if (codeRequired)
            QCOMPARE(m_service->admin({QStringLiteral("add-code"), QStringLiteral("FIRST-ADMIN-CODE")}), 0);
        m_admin = testkit::registerUser(*m_http, QStringLiteral("admin"),
                                        codeRequired ? QStringLiteral("FIRST-ADMIN-CODE") : QString());
        // A non-empty token means the registration was accepted.
        QVERIFY(!m_admin.token.isEmpty());
        QCOMPARE(m_service->admin({QStringLiteral("grant"), m_admin.email}), 0);
    }

private slots:
    void initTestCase()
    {
        // Fixes the local zone, three hours ahead of UTC, before tzset re-reads it; the expected
        // local times in timeFormat rest on this.
        qputenv("TZ", "Europe/Moscow");
        tzset();
    }

    // Runs before every test function and every data row, so each starts with no codes.
    void init() { freshService(); }

    void emptyService()
    {
        View v(m_service->api(), m_admin);
        QVERIFY(!v.codes.loaded());
        v.codes.setOpen(true);
        // The load starts at once on opening.
        QVERIFY(v.codes.busy());
        // While the first answer is pending the empty text is not shown.
        QVERIFY(!v.codes.showEmpty()); // nothing shown before the first answer
        QVERIFY(v.idle());
        QVERIFY(v.codes.loaded());
        QVERIFY(v.codes.showEmpty());
        QCOMPARE(v.codes.totalCount(), 0);
        QCOMPARE(v.codes.freeCount(), 0);
        QCOMPARE(v.codes.usedCount(), 0);
        QCOMPARE(v.codes.errorText(), QString());
    }

    // Visible rows are the batch size capped at 8: 5 gives 5, 1 gives 1, 20 gives 8.
    void createBatches_data()
    {
        QTest::addColumn<QString>("count");
        QTest::addColumn<int>("rows");
        QTest::newRow("default five") << "5" << 5;
        QTest::newRow("one") << "1" << 1;
        QTest::newRow("twenty scroll in eight rows") << "20" << 8;
    }

    void createBatches()
    {
        QFETCH(QString, count);
        QFETCH(int, rows);
        View v(m_service->api(), m_admin);
        QVERIFY(v.openAndLoad());
        // The default count is 5.
        QCOMPARE(v.codes.count(), 5);
        QVERIFY(v.codes.submit(count));
        QVERIFY(v.codes.busy());
        QVERIFY(v.idle());
        QCOMPARE(v.codes.errorText(), QString());
        const int n = count.toInt();
        QCOMPARE(v.codes.newCodes().size(), n);
        QCOMPARE(v.codes.newCodesRows(), rows);
        // The copyable text is the new codes joined by newlines, in the same order.
        QCOMPARE(v.codes.newCodesText().split(QLatin1Char('\n')), v.codes.newCodes());
        // The list was loaded again: every new code is there by its last four characters.
        QCOMPARE(v.codes.totalCount(), n);
        QCOMPARE(v.codes.freeCount(), n);
        // The list shows each code masked as a prefix, an ellipsis and its last four characters;
        // removeOne makes every new code match its own row.
        QStringList hints = v.column(RegistrationCodeModel::CodeTextRole);
        for (const QString &code : v.codes.newCodes())
            QVERIFY(hints.removeOne(QStringLiteral("LX-…") + code.right(4)));
        QVERIFY(!v.codes.showEmpty());
        const QStringList created = v.column(RegistrationCodeModel::CreatedTextRole);
        // Created text is "Создан", the time and the creator's login after " · @".
        QVERIFY2(created.first().startsWith(QStringLiteral("Создан ")) && created.first().endsWith(QStringLiteral(" · @admin")),
                 qPrintable(created.first()));
    }

    void countRule_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<QString>("message");
        const QString range = QStringLiteral("Введите целое число от 1 до 20.");
        // Eight texts that are not a whole number from 1 to 20: zero, above range, a fraction with
        // either decimal mark, a negative, letters, an exponent and 100.
        for (const char *t : {"0", "21", "2.5", "2,5", "-1", "abc", "1e1", "100"})
            QTest::newRow(t) << QString::fromLatin1(t) << range;
        QTest::newRow("empty") << QString() << QStringLiteral("Заполните это поле.");
        // Whitespace alone counts as empty.
        QTest::newRow("blank") << QStringLiteral("  ") << QStringLiteral("Заполните это поле.");
    }

    void countRule()
    {
        QFETCH(QString, text);
        QFETCH(QString, message);
        View v(m_service->api(), m_admin);
        QVERIFY(v.openAndLoad());
        // A wrong count is refused locally: submit returns false and no request starts.
        QVERIFY(!v.codes.submit(text));
        QVERIFY(!v.codes.busy());
        QCOMPARE(v.codes.countError(), message);
        // Editing to another wrong text keeps the first message; for the empty row "x" would be
        // out of range, yet the required-field message stays.
        v.codes.editCount(text + QStringLiteral("x")); // still wrong: the message stays
        QCOMPARE(v.codes.countError(), message);
        QTest::qWait(50);
        // After a short wait the list is read back from the service; a total of 0 shows no batch
        // was created.
        v.codes.reload();
        QVERIFY(v.idle());
        QCOMPARE(v.codes.totalCount(), 0); // nothing was sent
        QVERIFY(v.codes.newCodes().isEmpty());
        // A valid number clears the message.
        QVERIFY(v.codes.submit(QStringLiteral("2")));
        // A valid submit clears the message and takes the number as the new count.
        QCOMPARE(v.codes.countError(), QString());
        QCOMPARE(v.codes.count(), 2);
        QVERIFY(v.idle());
    }

    void filtersAndRows()
    {
        // Replaces the service from init with one requiring codes, so the administrator's own code
        // is used from the start.
        freshService(true);
        View v(m_service->api(), m_admin);
        QVERIFY(v.openAndLoad());
        QVERIFY(v.codes.submit(QStringLiteral("3")));
        QVERIFY(v.idle());
        const QString usedCode = v.codes.newCodes().at(0);
        const QString goneCode = v.codes.newCodes().at(1);
        // One code used by a tester, one by an account deleted since, one added by hand.
        const auto tester = testkit::registerUser(*m_http, QStringLiteral("tester"), usedCode);
        QVERIFY(!tester.token.isEmpty());
        const auto gone = testkit::registerUser(*m_http, QStringLiteral("gone"), goneCode);
        QVERIFY(!gone.token.isEmpty());
        // The second code stays used after its account is deleted.
        QCOMPARE(m_service->admin({QStringLiteral("delete-account"), gone.email}), 0);
        // A code added by hand, with no creator.
        QCOMPARE(m_service->admin({QStringLiteral("add-code"), QStringLiteral("HAND-MADE-CODE")}), 0);

        // The filter survives reloads; the counters follow the list.
        v.codes.setFilter(QStringLiteral("used"));
        v.codes.reload();
        QVERIFY(v.idle());
        // Total 5 = administrator's code + 3 batch codes + 1 hand-made; used 3 = administrator,
        // tester, deleted account; free 2 = third batch code + hand-made.
        QCOMPARE(v.codes.totalCount(), 5);
        QCOMPARE(v.codes.usedCount(), 3);
        QCOMPARE(v.codes.freeCount(), 2);
        QCOMPARE(v.codes.visibleCodes()->rowCount(), 3);
        QStringList names = v.column(RegistrationCodeModel::UsedNameRole);
        QStringList logins = v.column(RegistrationCodeModel::UsedLoginRole);
        QStringList texts = v.column(RegistrationCodeModel::UsedTextRole);
        const int t = names.indexOf(QStringLiteral("Name tester"));
        QVERIFY(t >= 0);
        QCOMPARE(logins[t], QStringLiteral("@tester"));
        // Time as dd.MM.yyyy, hh:mm.
        static const QRegularExpression time(QStringLiteral("^\\d\\d\\.\\d\\d\\.\\d{4}, \\d\\d:\\d\\d$"));
        // A used code's text is the user's email, " · " and the time of use.
        QVERIFY2(texts[t].startsWith(QStringLiteral("tester@example.org · ")), qPrintable(texts[t]));
        QVERIFY(time.match(texts[t].mid(QStringLiteral("tester@example.org · ").size())).hasMatch());
        const int g = names.indexOf(QStringLiteral("Аккаунт удалён"));
        QVERIFY(g >= 0);
        // The administrator's own code appears exactly once among the used rows.
        QCOMPARE(names.count(QStringLiteral("Name admin")), 1);
        // A deleted account shows no login, and its text is the time alone, with no email.
        QCOMPARE(logins[g], QString());
        QVERIFY2(time.match(texts[g]).hasMatch(), qPrintable(texts[g]));

        v.codes.setFilter(QStringLiteral("free"));
        QCOMPARE(v.codes.visibleCodes()->rowCount(), 2);
        const QStringList codes = v.column(RegistrationCodeModel::CodeTextRole);
        // A hand-made code shows this text instead of a masked code.
        const int h = codes.indexOf(QStringLiteral("добавлен вручную"));
        QVERIFY(h >= 0);
        const QString created = v.column(RegistrationCodeModel::CreatedTextRole).at(h);
        // The anchored pattern leaves no room for a " · @login" suffix: a hand-made code has no
        // creator.
        QVERIFY2(time.match(created.mid(QStringLiteral("Создан ").size())).hasMatch(), qPrintable(created));
        QVERIFY(codes.contains(QStringLiteral("LX-…") + v.codes.newCodes().at(2).right(4)));
        for (int i = 0; i < 2; ++i)
            QVERIFY(!v.codes.visibleCodes()->data(v.codes.visibleCodes()->index(i), RegistrationCodeModel::UsedRole).toBool());

        v.codes.setFilter(QStringLiteral("all"));
        QCOMPARE(v.codes.visibleCodes()->rowCount(), 5);
        v.codes.setFilter(QStringLiteral("nonsense"));
        // An unknown filter name falls back to "all".
        QCOMPARE(v.codes.filter(), QStringLiteral("all"));
    }

    void usedFilterWithOnlyFreeCodesIsEmpty()
    {
        View v(m_service->api(), m_admin);
        QVERIFY(v.openAndLoad());
        QVERIFY(v.codes.submit(QStringLiteral("2")));
        QVERIFY(v.idle());
        v.codes.setFilter(QStringLiteral("used"));
        // The empty text follows the filtered list, not the total: 2 free codes exist, yet it
        // shows.
        QVERIFY(v.codes.showEmpty());
        QCOMPARE(v.codes.freeCount(), 2);
    }

    void reopeningForgetsNewCodes()
    {
        View v(m_service->api(), m_admin);
        QVERIFY(v.openAndLoad());
        QVERIFY(v.codes.submit(QStringLiteral("5")));
        QVERIFY(v.idle());
        v.codes.setFilter(QStringLiteral("free"));
        v.codes.setOpen(false);
        // Closing drops the new batch and its rows but keeps the loaded list.
        QVERIFY(v.codes.newCodes().isEmpty());
        QCOMPARE(v.codes.newCodesRows(), 0);
        QCOMPARE(v.codes.totalCount(), 5); // the list stays as it was
        // Another administrator's batch meanwhile: every opening loads again.
        QCOMPARE(m_http->call("POST", QStringLiteral("/admin/registration-codes"), QJsonObject{{"count", 2}},
                              m_admin.token).status, 201);
        v.codes.setOpen(true);
        // Every opening starts a new load.
        QVERIFY(v.codes.busy());
        QVERIFY(v.idle());
        QVERIFY(v.codes.newCodes().isEmpty());
        // The filter is kept across closing; the total becomes 5 + 2 = 7.
        QCOMPARE(v.codes.filter(), QStringLiteral("free"));
        QCOMPARE(v.codes.totalCount(), 7);
    }

    void copyTwiceKeepsMarkUntilTwoSecondsAfterTheSecond()
    {
        View v(m_service->api(), m_admin);
        QVERIFY(v.openAndLoad());
        QVERIFY(v.codes.submit(QStringLiteral("3")));
        QVERIFY(v.idle());
        QElapsedTimer clock;
        v.codes.copyAll();
        clock.start();
        QVERIFY(v.codes.copied());
        // The clipboard receives the new codes joined by newlines.
        QCOMPARE(v.clipboard.copiedText, v.codes.newCodes().join(QLatin1Char('\n')));
        QTest::qWait(1200);
        const qint64 second = clock.elapsed();
        v.codes.copyAll();
        // About 2.4 s after the first copy and 1.2 s after the second, the mark must still hold.
        QTest::qWait(1200); // 2.4 s after the first copy
        QVERIFY(v.codes.copied());
        QTRY_VERIFY_WITH_TIMEOUT(!v.codes.copied(), 3000);
        // The mark lasted at least CopiedMs measured from the second copy, so a repeated copy
        // restarts the period.
        QVERIFY(clock.elapsed() - second >= RegistrationCodes::CopiedMs);
        // A new batch drops the mark at once.
        v.codes.copyAll();
        // Creating a new batch drops the copied mark immediately.
        QVERIFY(v.codes.submit(QStringLiteral("1")));
        QVERIFY(v.idle());
        QVERIFY(!v.codes.copied());
    }

    void clipboardFailure()
    {
        View v(m_service->api(), m_admin);
        QVERIFY(v.openAndLoad());
        QVERIFY(v.codes.submit(QStringLiteral("2")));
        QVERIFY(v.idle());
        v.clipboard.works = false;
        v.codes.copyAll();
        // A refused clipboard write shows this message and leaves the mark off.
        QCOMPARE(v.codes.errorText(), QStringLiteral("Не удалось скопировать. Выделите коды и скопируйте вручную."));
        QVERIFY(!v.codes.copied());
        QCOMPARE(v.codes.newCodes().size(), 2); // still there to select by hand
    }

    void serviceRefusals()
    {
        // A user without the administrator right.
        const auto plain = testkit::registerUser(*m_http, QStringLiteral("plain"));
        View v(m_service->api(), plain);
        QSignalSpy expired(&v.codes, &RegistrationCodes::sessionExpired);
        // A non-administrator's load is refused, so openAndLoad returns false.
        QVERIFY(!v.openAndLoad());
        QCOMPARE(v.codes.errorText(), errors::messageForCode(QStringLiteral("forbidden")));
        QVERIFY(!v.codes.errorText().isEmpty());
        QVERIFY(!v.codes.loaded());
        // The count is valid, so submit returns true; the service then refuses the batch and no
        // codes appear.
        QVERIFY(v.codes.submit(QStringLiteral("5")));
        QVERIFY(v.idle());
        QVERIFY(v.codes.newCodes().isEmpty());
        // A forbidden answer does not end the session.
        QCOMPARE(expired.count(), 0);

        // A session the service no longer knows: the frame signs out.
        testkit::User stale = m_admin;
        // Both tokens are unknown, so a refresh cannot rescue the session.
        stale.token = QStringLiteral("not-a-token");
        stale.refresh = QStringLiteral("not-a-refresh-token");
        View s(m_service->api(), stale);
        QSignalSpy expiredToo(&s.codes, &RegistrationCodes::sessionExpired);
        s.codes.setOpen(true);
        QVERIFY(s.idle());
        // Exactly one sessionExpired, plus an error text.
        QCOMPARE(expiredToo.count(), 1);
        QVERIFY(!s.codes.errorText().isEmpty());
    }

    void timeFormat()
    {
        // 14:03 UTC is 17:03 local on the same day.
        QCOMPARE(RegistrationCodes::formatTime(QDateTime(QDate(2026, 12, 5), QTime(14, 3), Qt::UTC)),
                 QStringLiteral("05.12.2026, 17:03"));
        // 21:30 UTC plus three hours is 00:30, so the date rolls over to 2 January.
        QCOMPARE(RegistrationCodes::formatTime(QDateTime(QDate(2027, 1, 1), QTime(21, 30), Qt::UTC)),
                 QStringLiteral("02.01.2027, 00:30"));
    }
};

QTEST_MAIN(RegistrationCodesTest)
#include "tst_registration_codes.moc"
