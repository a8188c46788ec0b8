#pragma once

#include <QString>
#include <optional>

namespace lumetra {

// A failed answer of the service: its HTTP status and the Russian text shown to the user.
struct ApiError
{
    int status = 0;
    QString message;
};

// What an asynchronous operation fails with. Either an ApiError (the service answered
// with a non-2xx status, or the client made one of its two 401 errors itself), or a
// platform error: no connection, an unreadable body, a record of the wrong shape. A
// platform error has no status; its message is shown as it is.
class Error
{
public:
    static Error api(int status, QString message);
    static Error platform(QString message);

    bool isApiError() const { return m_status.has_value(); }
    // The HTTP status of an ApiError; empty for a platform error.
    std::optional<int> status() const { return m_status; }
    // True for an ApiError with status 401 (views then raise sessionExpired).
    bool isUnauthorized() const { return m_status == 401; }
    const QString &message() const { return m_message; }
    // The ApiError this error carries; only meaningful when isApiError().
    ApiError apiError() const { return {m_status.value_or(0), m_message}; }

    bool operator==(const Error &) const = default;

private:
    Error(std::optional<int> status, QString message);
    std::optional<int> m_status;
    QString m_message;
};

namespace errors {
// Display text of a service error code, empty when the code is not one the client knows.
QString messageForCode(const QString &code);
// "Ошибка API (502)." for a failed answer with no usable code.
QString fallbackMessage(int status);
// Texts of the errors the client makes itself.
QString notSignedIn();      // request with no session
QString sessionExpired();   // the session vanished while a 401 was being refreshed
QString httpsRequired();    // the base URL is refused at start-up
} // namespace errors

} // namespace lumetra
