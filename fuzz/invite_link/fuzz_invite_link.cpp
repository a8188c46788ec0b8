// Feeds arbitrary text to the invite-link parser. Whatever it accepts must be
// a 64-digit lower-case hex code that reads back from its own canonical link.
#include "InviteLink.h"

#include <cstddef>
#include <cstdint>
#include <cstdlib>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    const QString text = QString::fromUtf8(reinterpret_cast<const char *>(data), qsizetype(size));
    const std::optional<QString> code = lumetra::parseInviteLink(text);
    if (!code)
        return 0;
    if (code->size() != 64)
        std::abort();
    for (QChar c : *code) {
        const char16_t u = c.unicode();
        if (!((u >= '0' && u <= '9') || (u >= 'a' && u <= 'f')))
            std::abort();
    }
    if (lumetra::parseInviteLink(lumetra::inviteLinkFor(*code)) != code)
        std::abort();
    return 0;
}
