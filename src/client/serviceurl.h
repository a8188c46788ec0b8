#pragma once

#include <QString>
#include <QStringList>
#include <optional>

namespace lumetra {

// The service base URL rule: an https URL is accepted; plain http only when the host is
// exactly 127.0.0.1, localhost or [::1]. Returns the base URL with one trailing slash
// removed, or nothing when the URL is refused (start-up then stops with
// errors::httpsRequired()). Pure; safe to call before any Qt application object exists.
std::optional<QString> acceptBaseUrl(const QString &url);

// The base URL asked for on the command line ("--service-url URL" or
// "--service-url=URL"; the last one wins), otherwise `builtIn`. A flag without a value
// gives an empty URL, which acceptBaseUrl() refuses.
QString serviceUrlFromArguments(const QStringList &arguments, const QString &builtIn);

// The channel socket URL: the base URL with its leading "http" turned into "ws"
// (https gives wss), followed by "/chat/ws".
QString socketUrlFor(const QString &baseUrl);

} // namespace lumetra
