// The session's confirmation: a question belongs to its asker and ends, unanswered, with
// the asker or with the session; a second question declines the first.

#include "ConfirmationService.h"

#include <QSignalSpy>
#include <QTest>

#include <memory>

using namespace lumetra;

class ConfirmationTest : public QObject
{
    Q_OBJECT

private slots:
    void questionEnds_data()
    {
        QTest::addColumn<QString>("end");
        QTest::newRow("the asker goes") << "asker";
        QTest::newRow("the session ends") << "session";
        QTest::newRow("answered") << "answer";
    }
    void questionEnds()
    {
        QFETCH(QString, end);
        DialogConfirmation dialog;
        auto asker = std::make_unique<QObject>();
        QStringList answers;
        dialog.confirm("Покинуть «Рейд»?", asker.get(), [&](bool ok) { answers << (ok ? "yes" : "no"); });
        QVERIFY(dialog.pending());
        QCOMPARE(dialog.question(), QStringLiteral("Покинуть «Рейд»?"));
        if (end == "asker")
            asker.reset();
        else if (end == "session")
            dialog.endSession();
        else
            dialog.answer(true);
        QVERIFY(!dialog.pending());
        dialog.answer(true); // the dialog's late OK does nothing
        QCOMPARE(answers, end == "answer" ? QStringList{"yes"} : QStringList{});

        // The next question, asked by someone else, is answered normally.
        QObject next;
        dialog.confirm("Удалить сообщение?", &next, [&](bool ok) { answers << (ok ? "next yes" : "next no"); });
        dialog.answer(false);
        QCOMPARE(answers.last(), QStringLiteral("next no"));
    }

    void secondQuestionDeclinesFirst()
    {
        DialogConfirmation dialog;
        QObject asker;
        QStringList answers;
        dialog.confirm("first?", &asker, [&](bool ok) { answers << (ok ? "first yes" : "first no"); });
        dialog.confirm("second?", &asker, [&](bool ok) { answers << (ok ? "second yes" : "second no"); });
        QCOMPARE(answers, QStringList{"first no"});
        QCOMPARE(dialog.question(), QStringLiteral("second?"));
        dialog.answer(true);
        QCOMPARE(answers, (QStringList{"first no", "second yes"}));
    }
};

QTEST_GUILESS_MAIN(ConfirmationTest)
#include "tst_confirmation.moc"
