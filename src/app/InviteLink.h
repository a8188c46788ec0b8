#pragma once
// Invite links: "lumetra://invite/" followed by a 64-digit lower-case hex code.

#include <QString>
#include <QStringView>

#include <optional>

namespace lumetra {

// The invite code of `link`, or nothing when it is not an invite link. The
// link is read the way the WHATWG URL Standard reads a URL of a non-special
// scheme: outer C0 controls and spaces trimmed, tabs and newlines dropped,
// scheme case-insensitive, host kept as written (it must be "invite"), empty
// credentials and an empty port count as none, dot segments resolved, an empty
// query or fragment allowed.
std::optional<QString> parseInviteLink(QStringView link);

// The link for an invite code.
QString inviteLinkFor(const QString &code);

} // namespace lumetra
