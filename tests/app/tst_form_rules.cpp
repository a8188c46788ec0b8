/*
 * Table-driven checks of checkSignInForm: each row sets the mode flags and five field texts, and
 * expects the field reported first and its message. SignInField::None with an empty message means
 * the form passes. Rows first cover signing in, where only email and password are checked, then
 * registration, where login, display name, tester code and password limits apply.
 */
#include "FormRules.h"

#include <QTest>

using namespace lumetra;

// Lets SignInField serve as a test data column and be read back with QFETCH.
Q_DECLARE_METATYPE(lumetra::SignInField)

class FormRulesTest : public QObject
{
    Q_OBJECT
private slots:
    void check_data()
    {
        QTest::addColumn<bool>("registering");
        QTest::addColumn<bool>("codeRequired");
        QTest::addColumn<bool>("codeShown");
        // Field texts in this fixed order; check copies them by position.
        QTest::addColumn<QStringList>("fields"); // email, login, name, code, password
        QTest::addColumn<SignInField>("field");
        QTest::addColumn<QString>("message");

        // One non-ASCII character repeated 41 and 40 times: the display-name limit of 40 is
        // counted in characters.
        const QString longName = QString(41, QChar(0x0416));
        const QString okName = QString(40, QChar(0x0416));
        QTest::newRow("login ok") << false << false << true << QStringList{"a@b.c", "", "", "", "x"} << SignInField::None << "";
        QTest::newRow("login: email blank") << false << false << true << QStringList{"  ", "", "", "", "x"} << SignInField::Email << "Заполните это поле.";
        // Surrounding spaces and tabs around the email are ignored.
        QTest::newRow("login: email padded") << false << false << true << QStringList{" a@b.c\t", "", "", "", "x"} << SignInField::None << "";
        QTest::newRow("login: email no at") << false << false << true << QStringList{"ab.c", "", "", "", "x"} << SignInField::Email << "Введите адрес электронной почты.";
        // An email needs exactly one @; a dotless host is accepted, non-ASCII characters are not.
        QTest::newRow("login: email two ats") << false << false << true << QStringList{"a@b@c", "", "", "", "x"} << SignInField::Email << "Введите адрес электронной почты.";
        QTest::newRow("login: email dotless host ok") << false << false << true << QStringList{"a@localhost", "", "", "", "x"} << SignInField::None << "";
        QTest::newRow("login: email cyrillic") << false << false << true << QStringList{"я@пример.рф", "", "", "", "x"} << SignInField::Email << "Введите адрес электронной почты.";
        QTest::newRow("login: password empty") << false << false << true << QStringList{"a@b.c", "", "", "", ""} << SignInField::Password << "Заполните это поле.";
        // Signing in sets no minimum password length, only the 128-character maximum.
        QTest::newRow("login: short password fine") << false << false << true << QStringList{"a@b.c", "", "", "", "123"} << SignInField::None << "";
        QTest::newRow("login: password too long") << false << false << true << QStringList{"a@b.c", "", "", "", QString(129, 'p')} << SignInField::Password << "Не больше 128 символов.";
        // On signing in the login text is not checked at all.
        QTest::newRow("login: login field ignored") << false << false << true << QStringList{"a@b.c", "!", "", "", "x"} << SignInField::None << "";

        // Ten characters, the shortest password registration accepts.
        const QString pw = QStringLiteral("0123456789");
        QTest::newRow("register ok") << true << false << true << QStringList{"a@b.c", "abc", "Имя", "", pw} << SignInField::None << "";
        // With every field empty the email is reported first, so the checks run in field order.
        QTest::newRow("register: email first") << true << false << true << QStringList{"", "", "", "", ""} << SignInField::Email << "Заполните это поле.";
        QTest::newRow("register: login empty") << true << false << true << QStringList{"a@b.c", "", "Имя", "", pw} << SignInField::Login << "Заполните это поле.";
        // Login lengths 3 to 24 pass: 2 and 25 characters fail, 24 underscores pass, so underscore
        // is allowed.
        QTest::newRow("register: login two chars") << true << false << true << QStringList{"a@b.c", "ab", "Имя", "", pw} << SignInField::Login << "Значение не подходит под формат.";
        QTest::newRow("register: login 25 chars") << true << false << true << QStringList{"a@b.c", QString(25, 'a'), "Имя", "", pw} << SignInField::Login << "Значение не подходит под формат.";
        QTest::newRow("register: login 24 chars") << true << false << true << QStringList{"a@b.c", QString(24, '_'), "Имя", "", pw} << SignInField::None << "";
        // Unlike the email, the login is not trimmed: a trailing space fails the format.
        QTest::newRow("register: login with space") << true << false << true << QStringList{"a@b.c", "abc ", "Имя", "", pw} << SignInField::Login << "Значение не подходит под формат.";
        QTest::newRow("register: login cyrillic") << true << false << true << QStringList{"a@b.c", "ник", "Имя", "", pw} << SignInField::Login << "Значение не подходит под формат.";
        QTest::newRow("register: name empty") << true << false << true << QStringList{"a@b.c", "abc", "", "", pw} << SignInField::DisplayName << "Заполните это поле.";
        QTest::newRow("register: name 40") << true << false << true << QStringList{"a@b.c", "abc", okName, "", pw} << SignInField::None << "";
        QTest::newRow("register: name 41") << true << false << true << QStringList{"a@b.c", "abc", longName, "", pw} << SignInField::DisplayName << "Не больше 40 символов.";
        // An empty code fails only when codeRequired is set.
        QTest::newRow("register: code required, empty") << true << true << true << QStringList{"a@b.c", "abc", "Имя", "", pw} << SignInField::TesterCode << "Заполните это поле.";
        QTest::newRow("register: code optional, empty") << true << false << true << QStringList{"a@b.c", "abc", "Имя", "", pw} << SignInField::None << "";
        QTest::newRow("register: code too long") << true << false << true << QStringList{"a@b.c", "abc", "Имя", QString(65, 'c'), pw} << SignInField::TesterCode << "Не больше 64 символов.";
        // A hidden code field is skipped even with a text of 65 characters, over the 64 limit.
        QTest::newRow("register: hidden code ignored") << true << false << false << QStringList{"a@b.c", "abc", "Имя", QString(65, 'c'), pw} << SignInField::None << "";
        // Registration passwords must be 10 to 128 characters: 9 fails, 128 passes.
        QTest::newRow("register: password 9") << true << false << true << QStringList{"a@b.c", "abc", "Имя", "", "012345678"} << SignInField::Password << "Не меньше 10 символов.";
        QTest::newRow("register: password 128") << true << false << true << QStringList{"a@b.c", "abc", "Имя", "", QString(128, 'p')} << SignInField::None << "";
    }

    void check()
    {
        QFETCH(bool, registering);
        QFETCH(bool, codeRequired);
        QFETCH(bool, codeShown);
        QFETCH(QStringList, fields);
        QFETCH(SignInField, field);
        QFETCH(QString, message);
        SignInFields f;
        f.registering = registering;
        f.codeRequired = codeRequired;
        f.codeShown = codeShown;
        f.email = fields[0];
        f.login = fields[1];
        f.displayName = fields[2];
        f.testerCode = fields[3];
        f.password = fields[4];
        // Only the first problem found is returned, so each row expects one field and one message.
        const FormProblem p = checkSignInForm(f);
        QCOMPARE(p.field, field);
        QCOMPARE(p.message, message);
    }
};

QTEST_GUILESS_MAIN(FormRulesTest)
#include "tst_form_rules.moc"
