// Pieces of the service checked in-process: the time format, identifiers and
// the input rules that the HTTP suites reach only through a few examples.
#include "service.h"
#include "validation.h"

#include <QDateTime>
#include <QTest>

using namespace lumetra::service;

class UnitsTest : public QObject
{
    Q_OBJECT

private slots:
    void isoTimes_data()
    {
        QTest::addColumn<qint64>("ms");
        QTest::addColumn<QString>("text");
        QTest::newRow("epoch") << qint64(0) << "1970-01-01T00:00:00.000Z";
        QTest::newRow("before the epoch") << qint64(-1) << "1969-12-31T23:59:59.999Z";
        QTest::newRow("leap day 2000") << qint64(951782400123) << "2000-02-29T00:00:00.123Z";
        QTest::newRow("not a leap year 2100") << qint64(4107542400000) << "2100-03-01T00:00:00.000Z";
        QTest::newRow("last millisecond of 2026") << qint64(1798761599999) << "2026-12-31T23:59:59.999Z";
    }
    void isoTimes()
    {
        QFETCH(qint64, ms);
        QFETCH(QString, text);
        QCOMPARE(isoTime(ms), text);
        // The same as Qt writes it, for a spread of instants.
        for (qint64 t = -86400000LL * 400; t < 86400000LL * 365 * 300; t += 86400000LL * 37 + 3723001)
            QCOMPARE(isoTime(t), QDateTime::fromMSecsSinceEpoch(t, Qt::UTC).toString(Qt::ISODateWithMs));
    }

    void messageIds_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<qint64>("value"); // 0: refused
        QTest::newRow("above 2^53") << "9007199254740993" << qint64(9007199254740993LL);
        QTest::newRow("largest") << "9223372036854775807" << qint64(9223372036854775807LL);
        QTest::newRow("too large") << "9223372036854775808" << qint64(0);
        QTest::newRow("zero") << "0" << qint64(0);
        QTest::newRow("sign") << "+5" << qint64(0);
        QTest::newRow("negative") << "-5" << qint64(0);
        QTest::newRow("spaces") << " 5" << qint64(0);
        QTest::newRow("empty") << "" << qint64(0);
        QTest::newRow("other digits") << QStringLiteral("٥") << qint64(0);
    }
    void messageIds()
    {
        QFETCH(QString, text);
        QFETCH(qint64, value);
        const auto got = valid::messageId(text);
        QCOMPARE(got.value_or(0), value);
    }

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

    void searchPhrases_data()
    {
        QTest::addColumn<QString>("q");
        QTest::addColumn<QString>("phrase"); // empty: no search at all
        QTest::newRow("words") << "apple pie" << "\"apple pie\" *";
        QTest::newRow("quote doubled") << "say \"hi" << "\"say \"\"hi\" *";
        QTest::newRow("operators stay text") << "a OR b NOT c" << "\"a OR b NOT c\" *";
        QTest::newRow("only punctuation") << "*^()\"" << "";
    }
    void searchPhrases()
    {
        QFETCH(QString, q);
        QFETCH(QString, phrase);
        QCOMPARE(valid::ftsPhrase(q).value_or(QString()), phrase);
    }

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
};

QTEST_GUILESS_MAIN(UnitsTest)
#include "units_test.moc"
