#pragma once

// Internal helper of the record parsers: reads typed fields of one JSON object and keeps
// the first problem as a clear error naming the record and the field.

#include "client/messageid.h"
#include "client/result.h"

#include <QDateTime>
#include <QJsonObject>
#include <QJsonValue>
#include <QString>
#include <climits>
#include <optional>

namespace lumetra::detail {

class JsonReader
{
public:
    JsonReader(const QJsonValue &json, const char *record);

    // Required fields: a missing field or a wrong type records an error and answers a
    // default value.
    QString text(const char *key);
    bool boolean(const char *key);
    int integer(const char *key, int min = INT_MIN, int max = INT_MAX);
    MessageId messageId(const char *key);
    QDateTime timestamp(const char *key);
    QJsonValue array(const char *key);

    // Optional fields: absent and null both answer nothing.
    std::optional<QString> optionalText(const char *key);
    std::optional<MessageId> optionalMessageId(const char *key);
    std::optional<QDateTime> optionalTimestamp(const char *key);

    // Fails unless the field is present (its value may be null).
    void requirePresent(const char *key);
    // Takes over the error of a nested value (a list element, a nested record).
    void adoptError(const Error &inner);
    // Records a problem with a field's value.
    void fail(const QString &key, const QString &problem);
    void fail(const char *key, const QString &problem) { fail(QString::fromLatin1(key), problem); }

    // "Message", or the place of this object inside a larger body ("MessagePage.messages[0]").
    const QString &label() const { return m_label; }

    bool ok() const { return !m_error.has_value(); }
    const Error &error() const { return *m_error; }

    template <class T>
    Result<T> finish(T value) const
    {
        if (m_error)
            return *m_error;
        return value;
    }

private:
    // The field's value if present and not null; records a "missing" error when required.
    std::optional<QJsonValue> field(const char *key, bool required);
    void wrongType(const char *key, const char *expected);

    QJsonObject m_object;
    QString m_label;
    std::optional<Error> m_error;
};

// The error for a body whose shape is wrong.
Error badRecord(const QString &what);

} // namespace lumetra::detail
