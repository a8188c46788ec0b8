/*
 * Checks that an id is digits only and orders ids by value without converting them to an integer:
 * leading zeros are dropped, more digits means larger, and equal lengths compare as text.
 */
#include "client/messageid.h"

namespace lumetra {

std::optional<MessageId> MessageId::fromString(QStringView text)
{
    if (text.isEmpty())
        return std::nullopt;
    for (QChar c : text) {
        if (c < u'0' || c > u'9')
            return std::nullopt;
    }
    return MessageId(text.toString());
}

QStringView MessageId::significant() const
{
    QStringView digits(m_text);
    qsizetype zeros = 0;
    // Stops one short of the end so an all-zero id keeps one digit: "000" gives "0", "007" gives
    // "7".
    while (zeros + 1 < digits.size() && digits[zeros] == u'0')
        ++zeros;
    return digits.mid(zeros);
}

std::strong_ordering operator<=>(const MessageId &a, const MessageId &b)
{
    // Null sorts first: for a null a and a real b, false <=> true gives less; two nulls are equal.
    if (a.isNull() || b.isNull())
        return b.isNull() <=> a.isNull();
    const QStringView x = a.significant();
    const QStringView y = b.significant();
    if (x.size() != y.size())
        return x.size() <=> y.size();
    // Same number of digits: the text order of ASCII digits is the numeric order.
    const int c = x.compare(y);
    return c < 0 ? std::strong_ordering::less
                 : c > 0 ? std::strong_ordering::greater : std::strong_ordering::equal;
}

} // namespace lumetra
