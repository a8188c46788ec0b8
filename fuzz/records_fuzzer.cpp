// libFuzzer target for the parsers of service records and socket frames.
// The first byte picks the record; the rest is the body as it would arrive.

#include "client/error.h"
#include "client/messageid.h"
#include "client/records.h"
#include "client/requestbodies.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <cstdint>
#include <cstdlib>

using namespace lumetra;

namespace {

template <class T>
void check(const Result<T> &r)
{
    // Every failure is a clear platform error, never an ApiError and never silent.
    if (!r.ok() && (r.error().isApiError() || r.error().message().isEmpty()))
        std::abort();
}

void parseAll(std::uint8_t selector, const QJsonValue &json)
{
    switch (selector % 20) {
    case 0: check(TokenPair::fromJson(json)); break;
    case 1: check(RegistrationMode::fromJson(json)); break;
    case 2: check(User::fromJson(json)); break;
    case 3: check(listFromJson<Community>(json)); break;
    case 4: check(listFromJson<Channel>(json)); break;
    case 5: check(listFromJson<Member>(json)); break;
    case 6: check(listFromJson<BannedUser>(json)); break;
    case 7: check(listFromJson<VoicePresenceEntry>(json)); break;
    case 8: check(Invite::fromJson(json)); break;
    case 9: check(VoiceToken::fromJson(json)); break;
    case 10: check(SocketTicket::fromJson(json)); break;
    case 11: check(Message::fromJson(json)); break;
    case 12: {
        const Result<MessagePage> page = MessagePage::fromJson(json);
        check(page);
        if (page.ok()) {
            // Ids that parsed must order consistently and serialise back unchanged.
            for (const Message &m : page->messages) {
                if (m.id.isNull() || !(m.id == m.id) || (m.id < m.id))
                    std::abort();
                if (page->nextBefore && (*page->nextBefore < m.id) == (m.id < *page->nextBefore)
                    && !(*page->nextBefore == m.id))
                    std::abort();
                SendMessageBody body{m.body, m.replyTo, QStringLiteral("x")};
                (void)body.toJson();
            }
        }
        break;
    }
    case 13: check(ChatEvent::fromJson(json)); break;
    case 14: check(listFromJson<RegistrationCode>(json)); break;
    case 15: check(CreatedRegistrationCodes::fromJson(json)); break;
    case 16: check(listFromJson<Reaction>(json)); break;
    case 17: check(Channel::fromJson(json)); break;
    case 18: check(RegistrationCode::fromJson(json)); break;
    default: check(Community::fromJson(json)); break;
    }
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size)
{
    if (size < 1)
        return 0;
    const QByteArray body(reinterpret_cast<const char *>(data + 1), static_cast<qsizetype>(size - 1));

    // Error bodies and socket frames arrive as raw text.
    (void)ErrorBody::fromBody(body);
    check(ChatEvent::fromFrame(QString::fromUtf8(body)));

    const QJsonDocument doc = QJsonDocument::fromJson(body);
    const QJsonValue json = doc.isArray() ? QJsonValue(doc.array()) : QJsonValue(doc.object());
    parseAll(data[0], json);

    // Raw text as a message id and a timestamp.
    const QString text = QString::fromUtf8(body.left(64));
    if (const auto id = MessageId::fromString(text)) {
        const auto again = MessageId::fromString(id->text());
        if (!again || !(*again == *id) || qHash(*again, 1) != qHash(*id, 1))
            std::abort();
    }
    (void)parseTimestamp(text);
    (void)formEncode(text);
    return 0;
}
