/*
 * Sign-in form checks. Messages are built here, and e-mail and login are matched by anchored
 * patterns. checkSignInForm walks the fields in form order and returns the first problem it finds.
 */
#include "FormRules.h"

#include <QRegularExpression>

namespace lumetra {

namespace formMessages {
QString required() { return QStringLiteral("Заполните это поле."); }
QString email() { return QStringLiteral("Введите адрес электронной почты."); }
QString tooShort(int minimum) { return QStringLiteral("Не меньше %1 символов.").arg(minimum); }
QString tooLong(int maximum) { return QStringLiteral("Не больше %1 символов.").arg(maximum); }
QString pattern() { return QStringLiteral("Значение не подходит под формат."); }
} // namespace formMessages

bool isValidEmail(const QString &email)
{
    // Static, so the pattern is compiled once. It is anchored at both ends, so the whole text must
    // match, and each dot-separated host label is 1 to 63 characters that start and end with a
    // letter or digit.
    static const QRegularExpression re(QStringLiteral(
        "^[a-zA-Z0-9.!#$%&'*+/=?^_`{|}~-]+@[a-zA-Z0-9](?:[a-zA-Z0-9-]{0,61}[a-zA-Z0-9])?"
        "(?:\\.[a-zA-Z0-9](?:[a-zA-Z0-9-]{0,61}[a-zA-Z0-9])?)*$"));
    return re.match(email).hasMatch();
}

namespace {

bool isLoginText(const QString &login)
{
    // Three to 24 ASCII letters, digits or underscores; for example, "ab" and "a-b" both fail.
    static const QRegularExpression re(QStringLiteral("^[A-Za-z0-9_]{3,24}$"));
    return re.match(login).hasMatch();
}

// Surrounding white space an e-mail field drops before checking.
QString stripAsciiBlanks(const QString &s)
{
    // Only these five ASCII blanks are stripped; other Unicode spaces stay and then fail the
    // ASCII-only e-mail pattern.
    qsizetype b = 0, e = s.size();
    auto blank = [](QChar c) { return c == u' ' || c == u'\t' || c == u'\n' || c == u'\r' || c == u'\f'; };
    while (b < e && blank(s[b]))
        ++b;
    while (e > b && blank(s[e - 1]))
        --e;
    return s.mid(b, e - b);
}

} // namespace

FormProblem checkSignInForm(const SignInFields &f)
{
    // Only the e-mail is trimmed. Login, display name, code and password are checked as typed, so
    // a password of only spaces counts as filled.
    const QString email = stripAsciiBlanks(f.email);
    if (email.isEmpty())
        return {SignInField::Email, formMessages::required()};
    if (!isValidEmail(email))
        return {SignInField::Email, formMessages::email()};
    if (f.registering) {
        if (f.login.isEmpty())
            return {SignInField::Login, formMessages::required()};
        if (!isLoginText(f.login))
            return {SignInField::Login, formMessages::pattern()};
        if (f.displayName.isEmpty())
            return {SignInField::DisplayName, formMessages::required()};
        if (f.displayName.size() > DisplayNameMax)
            return {SignInField::DisplayName, formMessages::tooLong(DisplayNameMax)};
        // A hidden tester-code field is never checked, even when codeRequired is set.
        if (f.codeShown) {
            if (f.codeRequired && f.testerCode.isEmpty())
                return {SignInField::TesterCode, formMessages::required()};
            if (f.testerCode.size() > TesterCodeMax)
                return {SignInField::TesterCode, formMessages::tooLong(TesterCodeMax)};
        }
    }
    if (f.password.isEmpty())
        return {SignInField::Password, formMessages::required()};
    if (f.password.size() > PasswordMax)
        return {SignInField::Password, formMessages::tooLong(PasswordMax)};
    // The minimum length applies only when registering; for sign-in, any non-empty password up to
    // PasswordMax characters passes.
    if (f.registering && f.password.size() < PasswordMinRegister)
        return {SignInField::Password, formMessages::tooShort(PasswordMinRegister)};
    return {};
}

} // namespace lumetra
