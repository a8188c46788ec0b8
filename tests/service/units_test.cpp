// Pieces of the service checked in-process: the time format, identifiers, the input
// rules that the HTTP suites reach only through a few examples, and the command line.
#include "commandline.h"
#include "service.h"
#include "validation.h"

#include <QDateTime>
#include <QTest>

using namespace lumetra::service;

class UnitsTest : public QObject
{
    Q_OBJECT

private slots:
    // Each row pairs milliseconds since the epoch with the text isoTime must give. Every expected
    // text ends in Z and has exactly three fraction digits.
    void isoTimes_data()
    {
        QTest::addColumn<qint64>("ms");
        QTest::addColumn<QString>("text");
        QTest::newRow("epoch") << qint64(0) << "1970-01-01T00:00:00.000Z";
        // -1 ms must land on the last millisecond of 1969, so negative values round down to the
        // earlier second rather than toward zero.
        QTest::newRow("before the epoch") << qint64(-1) << "1969-12-31T23:59:59.999Z";
        // 951782400123 is 11016 days (10957 to the start of 2000, then 31 for January and 28 for
        // February) times 86400000, plus 123 ms. A formatter that misses leap years in century
        // years divisible by 400 would print March 1 here.
        QTest::newRow("leap day 2000") << qint64(951782400123) << "2000-02-29T00:00:00.123Z";
        // 2100 is a century year not divisible by 400, so day 47541 after the epoch must follow
        // February 28. A formatter that treats every fourth year as leap would print February 29.
        QTest::newRow("not a leap year 2100") << qint64(4107542400000) << "2100-03-01T00:00:00.000Z";
        // 1798761600000 is the midnight that starts 2027, so one millisecond less checks rollover
        // in every field at once.
        QTest::newRow("last millisecond of 2026") << qint64(1798761599999) << "2026-12-31T23:59:59.999Z";
    }
    // After the fixed row, the loop runs from 400 days before the epoch to about 300 years after
    // it. It steps by 37 days plus 3723001 ms (1 h 2 min 3 s 1 ms), so about 3000 instants with
    // shifting time-of-day and millisecond fields are compared with Qt's ISODateWithMs text.
    void isoTimes()
    {
        QFETCH(qint64, ms);
        QFETCH(QString, text);
        QCOMPARE(isoTime(ms), text);
        // The same as Qt writes it, for a spread of instants.
        for (qint64 t = -86400000LL * 400; t < 86400000LL * 365 * 300; t += 86400000LL * 37 + 3723001)
            QCOMPARE(isoTime(t), QDateTime::fromMSecsSinceEpoch(t, Qt::UTC).toString(Qt::ISODateWithMs));
    }

    // A value of 0 stands for refusal, because messageIds reads the optional with value_or(0).
    // Only positive plain ASCII decimal text that fits in qint64 gives a non-zero value.
    void messageIds_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<qint64>("value"); // 0: refused
        // 2^53 + 1 cannot be held exactly in a double, so this row passes only if the text is
        // parsed as an integer all the way.
        QTest::newRow("above 2^53") << "9007199254740993" << qint64(9007199254740993LL);
        // 9223372036854775807 is the qint64 maximum, and the next row, one more, must be refused
        // rather than wrap.
        QTest::newRow("largest") << "9223372036854775807" << qint64(9223372036854775807LL);
        QTest::newRow("too large") << "9223372036854775808" << qint64(0);
        QTest::newRow("zero") << "0" << qint64(0);
        QTest::newRow("sign") << "+5" << qint64(0);
        QTest::newRow("negative") << "-5" << qint64(0);
        QTest::newRow("spaces") << " 5" << qint64(0);
        QTest::newRow("empty") << "" << qint64(0);
        // A decimal digit from outside ASCII is refused.
        QTest::newRow("other digits") << QStringLiteral("٥") << qint64(0);
    }
    void messageIds()
    {
        QFETCH(QString, text);
        QFETCH(qint64, value);
        const auto got = valid::messageId(text);
        QCOMPARE(got.value_or(0), value);
    }

    // Accepted rows cover a single emoji and sequences built with a variation selector, zero-width
    // joiners, a regional-indicator pair and a keycap. Plain letters, a lone digit, an ASCII
    // smiley, a trailing space and the empty string are refused.
    void emoji_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<bool>("ok");
        QTest::newRow("thumbs up") << QStringLiteral("👍") << true;
        QTest::newRow("heart with selector") << QStringLiteral("❤️") << true;
        QTest::newRow("family sequence") << QStringLiteral("👨‍👩‍👧‍👦") << true;
        QTest::newRow("flag") << QStringLiteral("🇷🇺") << true;
        QTest::newRow("keycap") << QStringLiteral("#️⃣") << true;
        QTest::newRow("letters") << "ok" << false;
        QTest::newRow("cyrillic letter") << QStringLiteral("ы") << false;
        QTest::newRow("digit") << "1" << false;
        QTest::newRow("with a space") << QStringLiteral("👍 ") << false;
        QTest::newRow("ascii punctuation") << ":)" << false;
        QTest::newRow("empty") << "" << false;
    }
    void emoji()
    {
        QFETCH(QString, text);
        QFETCH(bool, ok);
        QCOMPARE(valid::emoji(text), ok);
    }

    // ftsPhrase wraps the whole query in double quotes and appends " *", so it is searched as one
    // phrase with a prefix match at its end. A quote inside is doubled: say "hi becomes "say ""hi"
    // *.
    void searchPhrases_data()
    {
        QTest::addColumn<QString>("q");
        QTest::addColumn<QString>("phrase"); // empty: no search at all
        QTest::newRow("words") << "apple pie" << "\"apple pie\" *";
        QTest::newRow("quote doubled") << "say \"hi" << "\"say \"\"hi\" *";
        // OR and NOT end up inside the quotes, so they are matched as words and never act as
        // search operators.
        QTest::newRow("operators stay text") << "a OR b NOT c" << "\"a OR b NOT c\" *";
        // Input made only of punctuation gives no phrase at all, which value_or turns into the
        // empty string expected here.
        QTest::newRow("only punctuation") << "*^()\"" << "";
    }
    void searchPhrases()
    {
        QFETCH(QString, q);
        QFETCH(QString, phrase);
        QCOMPARE(valid::ftsPhrase(q).value_or(QString()), phrase);
    }

    // An accepted address needs exactly one at sign. A domain without a dot and a plus tag in the
    // local part are allowed, while a domain starting with a dash, a space or non-ASCII letters
    // are refused.
    void emails_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<bool>("ok");
        QTest::newRow("plain") << "ann@example.org" << true;
        QTest::newRow("no dot in the domain") << "ann@localhost" << true;
        QTest::newRow("plus") << "ann+tag@example.org" << true;
        QTest::newRow("no at") << "ann.example.org" << false;
        QTest::newRow("two ats") << "a@b@c" << false;
        QTest::newRow("domain starts with dash") << "ann@-example.org" << false;
        QTest::newRow("space") << "ann @example.org" << false;
        QTest::newRow("non-ascii") << QStringLiteral("анна@example.org") << false;
    }
    void emails()
    {
        QFETCH(QString, text);
        QFETCH(bool, ok);
        QCOMPARE(valid::email(text), ok);
    }

    // What each command line starts with: "refused", or the mode and the settings read.
    void commandLine_data()
    {
        QTest::addColumn<QStringList>("arguments");
        QTest::addColumn<QString>("read");
        // Every accepted row uses this database path, which commandLine checks. Rows use both the
        // --name=value and the --name value forms.
        const QString db = "--db=/tmp/x.db";
        // With only --listen and --db, the defaults read as a 900 s token lifetime, a 30 s idle
        // timeout, a 10 s header deadline, rate limiting on, and the pepper from the environment.
        QTest::newRow("serve") << QStringList{"serve", "--listen", "127.0.0.1:8080", db}
                               << "serve 127.0.0.1:8080 ttl 900 idle 30 deadline 10 limits on pepper env";
        // [::1]:0 comes back as ::1:0 because QHostAddress writes IPv6 without brackets, and port
        // 0 is accepted. The pepper given here overrides the environment, and the header deadline
        // reads 5 next to an idle timeout of 5, against the default 10.
        QTest::newRow("serve, every option")
            << QStringList{"serve", "--listen=[::1]:0", db, "--code-required", "--no-rate-limit",
                           "--livekit-url", "ws://l", "--livekit-key", "k", "--livekit-secret", "s",
                           "--releases", "/r", "--token-pepper", "p", "--access-token-ttl", "60",
                           "--idle-timeout", "5", "--fast-password-hash"}
            << "serve ::1:0 ttl 60 idle 5 deadline 5 limits off pepper p code livekit ws://l k s releases /r fast";
        QTest::newRow("unknown option") << QStringList{"serve", "--listen", "127.0.0.1:1", db, "--frobnicate"} << "refused";
        QTest::newRow("missing value") << QStringList{"serve", db, "--listen"} << "refused";
        QTest::newRow("no database") << QStringList{"serve", "--listen", "127.0.0.1:1"} << "refused";
        QTest::newRow("no address") << QStringList{"serve", db} << "refused";
        // Only a numeric address is accepted; a host name is refused.
        QTest::newRow("bad address") << QStringList{"serve", "--listen", "localhost:1", db} << "refused";
        // 70000 is above 65535, the largest 16-bit port.
        QTest::newRow("bad port") << QStringList{"serve", "--listen", "127.0.0.1:70000", db} << "refused";
        // The lifetime must be numeric, so non-numeric text is refused.
        QTest::newRow("zero ttl") << QStringList{"serve", "--listen", "127.0.0.1:1", db, "--access-token-ttl", "x"} << "refused";
        // A LiveKit URL and key without the secret are refused.
        QTest::newRow("voice without secret")
            << QStringList{"serve", "--listen", "127.0.0.1:1", db, "--livekit-url", "ws://l", "--livekit-key", "k"}
            << "refused";
        QTest::newRow("extra word") << QStringList{"serve", "--listen", "127.0.0.1:1", db, "now"} << "refused";
        // --mega is accepted with admin grant, and serve refuses it.
        QTest::newRow("mega is for admin") << QStringList{"serve", "--listen", "127.0.0.1:1", db, "--mega"} << "refused";
        // In admin mode the words after the options are collected in admin.words.
        QTest::newRow("admin grant") << QStringList{"admin", db, "grant", "a@b.c"} << "admin grant a@b.c";
        QTest::newRow("admin grant mega") << QStringList{"admin", db, "grant", "a@b.c", "--mega"}
                                          << "admin grant a@b.c mega";
        // The pepper is shown only when it differs from the environment value "env", so the other
        // admin rows end without it.
        QTest::newRow("admin pepper") << QStringList{"admin", "--db", "/tmp/x.db", "--token-pepper", "q", "add-code", "C"}
                                      << "admin add-code C pepper q";
        QTest::newRow("admin without database") << QStringList{"admin", "grant", "a@b.c"} << "refused";
        QTest::newRow("no mode") << QStringList{db} << "refused";
        QTest::newRow("unknown mode") << QStringList{"start", db} << "refused";
    }
    void commandLine()
    {
        QFETCH(QStringList, arguments);
        QFETCH(QString, read);
        QString errors;
        QTextStream err(&errors);
        // Only LUMETRA_TOKEN_PEPPER has a value, "env", so a pepper read from the environment
        // shows as env in the summary. Every other name reads empty.
        const auto environment = [](const char *name) {
            return QByteArray(name) == "LUMETRA_TOKEN_PEPPER" ? QByteArray("env") : QByteArray();
        };
        const std::optional<CommandLine> line = CommandLine::parse(arguments, err, environment);
        // QTextStream buffers its output, so without this flush the string stays empty and both
        // error checks below would see nothing.
        err.flush();
        if (!line) {
            QCOMPARE(QStringLiteral("refused"), read);
            // A refused command line must explain itself on the error stream, and an accepted one,
            // checked next, must write nothing there.
            QVERIFY2(!errors.isEmpty(), "a refused command line says why");
            return;
        }
        QVERIFY2(errors.isEmpty(), qPrintable(errors));
        const ServiceConfig &c = line->config;
        QCOMPARE(c.databasePath, QStringLiteral("/tmp/x.db"));
        QStringList words;
        // The parsed result is summarised as space-separated words in the same form as the
        // expected column, so one string comparison covers every field.
        if (line->mode == CommandLine::Mode::Admin) {
            words << "admin" << line->admin.words;
            if (line->admin.mega)
                words << "mega";
            if (c.tokenPepper != "env")
                words << "pepper" << QString::fromUtf8(c.tokenPepper);
        } else {
            // These fields always appear in serve mode. Code, livekit, releases and fast are
            // appended only when set, matching the row strings.
            words << "serve" << c.listenAddress.toString() + ':' + QString::number(c.listenPort) << "ttl"
                  << QString::number(c.accessTokenSeconds) << "idle" << QString::number(c.idleSeconds) << "deadline"
                  << QString::number(c.headerDeadlineSeconds) << "limits"
                  << (c.rateLimit ? "on" : "off") << "pepper" << QString::fromUtf8(c.tokenPepper);
            if (c.codeRequired)
                words << "code";
            if (!c.livekitUrl.isEmpty())
                words << "livekit" << c.livekitUrl << c.livekitKey << QString::fromUtf8(c.livekitSecret);
            if (!c.releasesDir.isEmpty())
                words << "releases" << c.releasesDir;
            if (c.fastPasswordHash)
                words << "fast";
        }
        QCOMPARE(words.join(' '), read);
    }
};

QTEST_GUILESS_MAIN(UnitsTest)
#include "units_test.moc"
