#pragma once
// The sign-in form's field rules and the form-check messages they show.

#include <QString>

namespace lumetra {

namespace formMessages {
QString required();               // "Заполните это поле."
QString email();                  // "Введите адрес электронной почты."
QString tooShort(int minimum);    // "Не меньше N символов."
QString tooLong(int maximum);     // "Не больше N символов."
QString pattern();                // "Значение не подходит под формат."
} // namespace formMessages

// A valid e-mail address by the WHATWG pattern (no surrounding blanks).
bool isValidEmail(const QString &email);

struct SignInFields
{
    bool registering = false;
    bool codeRequired = false; // tester code must be filled
    bool codeShown = true;     // tester code field is part of the form
    QString email, login, displayName, testerCode, password;
};

enum class SignInField { None, Email, Login, DisplayName, TesterCode, Password };

struct FormProblem
{
    SignInField field = SignInField::None;
    QString message;
};

// The first field, in form order, that breaks its rule, with its message;
// field None when the form may be sent.
FormProblem checkSignInForm(const SignInFields &fields);

// Limits of the inputs.
inline constexpr int DisplayNameMax = 40;
inline constexpr int TesterCodeMax = 64;
inline constexpr int PasswordMax = 128;
inline constexpr int PasswordMinRegister = 10;

} // namespace lumetra
