#pragma once

#include <QString>
#include <optional>

namespace lumetra {

// The service base URL rule: an https URL is accepted; plain http only when the host is
// exactly 127.0.0.1, localhost or [::1]. Returns the base URL with one trailing slash
// removed, or nothing when the URL is refused (start-up then stops with
// errors::httpsRequired()). Pure; safe to call before any Qt application object exists.
std::optional<QString> acceptBaseUrl(const QString &url);

// The channel socket URL: the base URL with its leading "http" turned into "ws"
// (https gives wss), followed by "/chat/ws".
QString socketUrlFor(const QString &baseUrl);

} // namespace lumetra
