#include "Avatar.h"
#include "TooltipPlacement.h"

#include <QTest>

using namespace lumetra;

class ViewHelpersTest : public QObject
{
    Q_OBJECT
private slots:
    void initials_data()
    {
        QTest::addColumn<QString>("name");
        QTest::addColumn<int>("count");
        QTest::addColumn<QString>("expected");
        const QString spaced = QStringLiteral("  вечерний \t  рейд   ");
        QTest::newRow("two words, count 2") << spaced << 2 << "ВР";
        QTest::newRow("two words, count 1") << spaced << 1 << "В";
        QTest::newRow("blank") << QStringLiteral(" \t\n ") << 1 << "?";
        QTest::newRow("empty, count 2") << QString() << 2 << "?";
        QTest::newRow("one word, count 2") << QStringLiteral("Вечерний") << 2 << "ВЕ";
        QTest::newRow("one word, count 1") << QStringLiteral("alice") << 1 << "A";
        QTest::newRow("three words, count 2") << QStringLiteral("ночной сбор клана") << 2 << "НС";
        QTest::newRow("one letter word, count 2") << QStringLiteral("я") << 2 << "Я";
        QTest::newRow("non-breaking space separates") << QString::fromUtf8("ана\u00a0боб") << 2 << "АБ";
        QTest::newRow("surrogate pair is one character") << QString::fromUtf8("😀мир") << 2 << QString::fromUtf8("😀М");
        QTest::newRow("surrogate pair first of words") << QString::fromUtf8("😀 мир") << 2 << QString::fromUtf8("😀М");
        QTest::newRow("full upper-case mapping") << QString::fromUtf8("ßa") << 1 << "SS";
        QTest::newRow("count other than 2 counts as 1") << QStringLiteral("ab cd") << 0 << "A";
    }

    void initials()
    {
        QFETCH(QString, name);
        QFETCH(int, count);
        QFETCH(QString, expected);
        QCOMPARE(lumetra::initials(name, count), expected);
    }

    void toneClass_data()
    {
        QTest::addColumn<QString>("id");
        QTest::addColumn<QString>("expected");
        // Reference values worked out independently (h = h*31 + code point, 32-bit wrap).
        QTest::newRow("empty") << QString() << "tone-0";
        QTest::newRow("one letter") << "a" << "tone-1";
        QTest::newRow("short id") << "u_1" << "tone-7";
        QTest::newRow("uuid, negative hash") << "7f3c2a9e-1b4d-4c7e-9a55-0d2f3e4b5c6d" << "tone-6";
        QTest::newRow("cyrillic, wraps") << QStringLiteral("пользователь") << "tone-1";
        QTest::newRow("code point beyond 16 bits") << QString::fromUtf8("😀x") << "tone-0";
    }

    void toneClass()
    {
        QFETCH(QString, id);
        QFETCH(QString, expected);
        QCOMPARE(lumetra::toneClass(id), expected);
        QCOMPARE(lumetra::toneClass(id), lumetra::toneClass(QString(id))); // stable
    }

    void toneOfExtremeHashes()
    {
        QCOMPARE(toneOfHash(std::numeric_limits<qint32>::min()), 0);
        QCOMPARE(toneOfHash(-9), 1);
        QCOMPARE(toneOfHash(std::numeric_limits<qint32>::max()), 7);
        // Every id lands in the eight classes.
        for (int i = 0; i < 2000; ++i) {
            const int t = toneIndex(QStringLiteral("id-%1-%2").arg(i).arg(i * 7919));
            QVERIFY(t >= 0 && t <= 7);
        }
    }

    void placement_data()
    {
        QTest::addColumn<QRectF>("target");
        QTest::addColumn<QSizeF>("tip");
        QTest::addColumn<qreal>("windowWidth");
        QTest::addColumn<bool>("right");
        QTest::addColumn<QPoint>("expected");

        QTest::newRow("above, centred") << QRectF(100, 100, 40, 20) << QSizeF(60, 24) << 800.0 << false << QPoint(90, 68);
        QTest::newRow("above, exactly 4 left") << QRectF(100, 36, 40, 20) << QSizeF(60, 24) << 800.0 << false << QPoint(90, 4);
        QTest::newRow("no room above, below") << QRectF(100, 35, 40, 20) << QSizeF(60, 24) << 800.0 << false << QPoint(90, 63);
        QTest::newRow("at the top edge") << QRectF(10, 0, 30, 30) << QSizeF(80, 24) << 800.0 << false << QPoint(6, 38);
        QTest::newRow("near the right edge") << QRectF(770, 200, 30, 30) << QSizeF(100, 24) << 800.0 << false << QPoint(694, 168);
        QTest::newRow("right side") << QRectF(12, 100, 48, 48) << QSizeF(90, 24) << 800.0 << true << QPoint(72, 112);
        QTest::newRow("right side clamped") << QRectF(700, 100, 48, 48) << QSizeF(90, 24) << 800.0 << true << QPoint(704, 112);
        QTest::newRow("halves round up") << QRectF(10, 100, 41, 21) << QSizeF(20, 24) << 800.0 << false << QPoint(21, 68);
        QTest::newRow("right, half pixel centre") << QRectF(0, 0.5, 10, 10) << QSizeF(40, 20) << 800.0 << true << QPoint(22, -4);
        QTest::newRow("window narrower than tip") << QRectF(10, 100, 20, 20) << QSizeF(200, 24) << 150.0 << false << QPoint(6, 68);
    }

    void placement()
    {
        QFETCH(QRectF, target);
        QFETCH(QSizeF, tip);
        QFETCH(qreal, windowWidth);
        QFETCH(bool, right);
        QFETCH(QPoint, expected);
        QCOMPARE(placeTooltip(target, tip, windowWidth, right ? TooltipSide::Right : TooltipSide::Above), expected);
    }
};

QTEST_GUILESS_MAIN(ViewHelpersTest)
#include "tst_view_helpers.moc"
