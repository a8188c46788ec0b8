#pragma once

#include <QHashFunctions>
#include <QString>
#include <QStringView>
#include <compare>
#include <optional>

namespace lumetra {

// A message id: a non-negative decimal integer written as text, of any length. Ids are
// ordered numerically at full precision (no floating point, no fixed-width integer), so
// "10" > "9" and ids above 2^64 still compare correctly. Leading zeros do not change the
// value. The text is kept exactly as the service sent it and is what goes back into
// paths and bodies.
class MessageId
{
public:
    // A null id: compares below every real id; text() is empty.
    MessageId() = default;

    // Nothing unless the text is one or more ASCII digits.
    static std::optional<MessageId> fromString(QStringView text);

    bool isNull() const { return m_text.isEmpty(); }
    const QString &text() const { return m_text; }

    friend std::strong_ordering operator<=>(const MessageId &a, const MessageId &b);
    friend bool operator==(const MessageId &a, const MessageId &b)
    {
        return (a <=> b) == std::strong_ordering::equal;
    }

private:
    explicit MessageId(QString text) : m_text(std::move(text)) {}
    // The digits without leading zeros ("0" stays "0").
    QStringView significant() const;

    friend size_t qHash(const MessageId &id, size_t seed) noexcept
    {
        return qHash(id.significant(), seed);
    }

    QString m_text;
};

} // namespace lumetra
