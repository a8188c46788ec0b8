/*
 * Parses typed fields from a JSON object and keeps only the first problem, as a platform error
 * whose text names the record and the field. ParsePlace is a scope guard over a thread-local path
 * string that nested parsers set, so a JsonReader built inside that scope labels itself with the
 * path. Each typed getter goes through field, checks the type and answers a default on failure.
 * Once an error is held, field answers nothing and fail ignores new problems, and finish turns the
 * reader into a Result.
 */
#include "client/jsonreader.h"

#include "client/records.h"

#include <cmath>
#include <utility>

namespace lumetra::detail {

Error badRecord(const QString &what)
{
    return Error::platform(u"Некорректный ответ сервиса: "_qs + what);
}

namespace {
thread_local QString parsePlace;
}

// Saves the enclosing place and installs the new one; the destructor restores the saved place, so
// nested guards unwind in reverse order.
ParsePlace::ParsePlace(QString place) : m_previous(std::exchange(parsePlace, std::move(place))) {}

ParsePlace::~ParsePlace()
{
    parsePlace = std::move(m_previous);
}

QString ParsePlace::current()
{
    return parsePlace;
}

Error notAnArray()
{
    const QString place = ParsePlace::current();
    return badRecord(place.isEmpty() ? u"ожидался JSON-массив."_qs : place + u" должно быть массивом."_qs);
}

JsonReader::JsonReader(const QJsonValue &json, const char *record)
{
    const QString place = ParsePlace::current();
    const QString name = QString::fromLatin1(record);
    // With an empty place the label is the record name. An index place such as [0] is appended to
    // the name, giving Message[0]; any other place is used whole.
    m_label = place.isEmpty() ? name : place.startsWith(u'[') ? name + place : place;
    if (json.isObject())
        m_object = json.toObject();
    else
        m_error = badRecord(m_label + u" должен быть JSON-объектом."_qs);
}

std::optional<QJsonValue> JsonReader::field(const char *key, bool required)
{
    if (m_error)
        return std::nullopt;
    const QJsonValue value = m_object.value(QLatin1StringView(key));
    // Null counts as missing, so a required field set to null fails as absent.
    if (value.isUndefined() || value.isNull()) {
        if (required)
            fail(key, u"отсутствует."_qs);
        return std::nullopt;
    }
    return value;
}

void JsonReader::fail(const QString &key, const QString &problem)
{
    if (m_error)
        return;
    m_error = badRecord(m_label + u"."_qs + key + u" "_qs + problem);
}

void JsonReader::wrongType(const char *key, const char *expected)
{
    fail(key, u"должно быть "_qs + QString::fromUtf8(expected) + u"."_qs);
}

void JsonReader::adoptError(const Error &inner)
{
    if (!m_error)
        m_error = inner;
}

QString JsonReader::text(const char *key)
{
    const auto value = field(key, true);
    if (!value)
        return {};
    if (!value->isString()) {
        wrongType(key, "текстом");
        return {};
    }
    return value->toString();
}

std::optional<QString> JsonReader::optionalText(const char *key)
{
    const auto value = field(key, false);
    if (!value)
        return std::nullopt;
    if (!value->isString()) {
        wrongType(key, "текстом или null");
        return std::nullopt;
    }
    return value->toString();
}

bool JsonReader::boolean(const char *key)
{
    const auto value = field(key, true);
    if (!value)
        return false;
    if (!value->isBool()) {
        wrongType(key, "логическим значением");
        return false;
    }
    return value->toBool();
}

int JsonReader::integer(const char *key, int min, int max)
{
    const auto value = field(key, true);
    if (!value)
        return 0;
    const double d = value->toDouble(std::nan(""));
    // The NaN default makes a non-number fail the finite test, and a value like 2.5 fails the
    // floor test while 3.0 passes.
    if (!value->isDouble() || !std::isfinite(d) || d != std::floor(d)) {
        wrongType(key, "целым числом");
        return 0;
    }
    // The bounds are inclusive: integer(key, 0, 10) accepts 0 and 10 but fails on 11.
    if (d < min || d > max) {
        fail(key, u"вне допустимого диапазона."_qs);
        return 0;
    }
    return static_cast<int>(d);
}

MessageId JsonReader::messageId(const char *key)
{
    const auto value = field(key, true);
    if (!value)
        return {};
    const auto id = value->isString() ? MessageId::fromString(value->toString()) : std::nullopt;
    if (!id) {
        wrongType(key, "десятичным числом в виде текста");
        return {};
    }
    return *id;
}

std::optional<MessageId> JsonReader::optionalMessageId(const char *key)
{
    const auto value = field(key, false);
    if (!value)
        return std::nullopt;
    // A present id that is not a string, or that does not parse, records an error; a null or
    // absent id answers nullopt without one.
    const auto id = value->isString() ? MessageId::fromString(value->toString()) : std::nullopt;
    if (!id)
        wrongType(key, "десятичным числом в виде текста или null");
    return id;
}

QDateTime JsonReader::timestamp(const char *key)
{
    const auto value = field(key, true);
    if (!value)
        return {};
    const auto when = value->isString() ? parseTimestamp(value->toString()) : std::nullopt;
    if (!when) {
        wrongType(key, "датой и временем RFC 3339");
        return {};
    }
    return *when;
}

std::optional<QDateTime> JsonReader::optionalTimestamp(const char *key)
{
    const auto value = field(key, false);
    if (!value)
        return std::nullopt;
    const auto when = value->isString() ? parseTimestamp(value->toString()) : std::nullopt;
    if (!when)
        wrongType(key, "датой и временем RFC 3339 или null");
    return when;
}

QJsonValue JsonReader::array(const char *key)
{
    const auto value = field(key, true);
    // Failure answers Undefined, which differs from any array value.
    if (!value)
        return QJsonValue::Undefined;
    if (!value->isArray()) {
        wrongType(key, "массивом");
        return QJsonValue::Undefined;
    }
    return *value;
}

void JsonReader::requirePresent(const char *key)
{
    // Unlike field, this passes when the key is present with a null value; only an absent key
    // fails.
    if (!m_error && !m_object.contains(QLatin1StringView(key)))
        fail(key, u"отсутствует."_qs);
}

} // namespace lumetra::detail
