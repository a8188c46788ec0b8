/*
 * Builds Error values and the texts shown to the user. api carries a status and platform has none,
 * while the errors namespace maps service codes and client-made failures to display strings.
 */
#include "client/error.h"

#include <QHash>

namespace lumetra {

Error::Error(std::optional<int> status, QString message)
    : m_status(status), m_message(std::move(message))
{
}

Error Error::api(int status, QString message)
{
    return Error(status, std::move(message));
}

Error Error::platform(QString message)
{
    // With no status, isApiError and isUnauthorized are both false for this error.
    return Error(std::nullopt, std::move(message));
}

namespace errors {

QString messageForCode(const QString &code)
{
    // Built once, on the first call; codes must match exactly.
    static const QHash<QString, QString> table = {
        {u"invalid_credentials"_qs, u"Неверный email или пароль, либо сессия истекла."_qs},
        {u"invalid_registration"_qs, u"Проверьте данные регистрации."_qs},
        {u"registration_code_required"_qs, u"Введите код тестера."_qs},
        {u"invalid_registration_code"_qs, u"Код тестера неверен или уже использован."_qs},
        {u"account_already_exists"_qs, u"Этот email или логин уже используется."_qs},
        {u"rate_limited"_qs, u"Слишком много попыток. Повторите через минуту."_qs},
        {u"invalid_input"_qs, u"Проверьте введённые данные."_qs},
        {u"not_found"_qs, u"Объект недоступен или срок приглашения истёк."_qs},
        {u"forbidden"_qs, u"Недостаточно прав для этого действия."_qs},
        {u"limit_reached"_qs, u"Достигнут лимит. Удалите лишнее и попробуйте снова."_qs},
        {u"owner_must_transfer"_qs, u"Перед выходом передайте право владения."_qs},
        {u"service_unavailable"_qs, u"Сервис временно недоступен."_qs},
    };
    // QHash::value answers an empty QString for any code not in the table.
    return table.value(code);
}

QString fallbackMessage(int status)
{
    // The status is printed as it is, so 0 or a negative value also appears in the text.
    return u"Ошибка API ("_qs + QString::number(status) + u")."_qs;
}

QString notSignedIn()
{
    return u"Войдите в аккаунт."_qs;
}

QString sessionExpired()
{
    return u"Сессия истекла. Войдите снова."_qs;
}

QString httpsRequired()
{
    return u"Для удалённого API нужен HTTPS."_qs;
}

} // namespace errors
} // namespace lumetra
