/*
 * Implements the voice session's small services: reachability from QNetworkInformation or set by
 * hand, the token request, reading a join token's claims and the stored volume map.
 * SystemReachability loads its backend only when something first asks whether it is online or
 * connects to cameOnline, and from then on emits cameOnline only on an offline-to-online change.
 */
#include "VoiceSupport.h"

#include "KeyValueStore.h"
#include "client/serviceclient.h"

#include <QJsonDocument>
#include <QJsonObject>
#include <QMetaMethod>
#include <QNetworkInformation>

#include <cmath>

namespace lumetra {

void SystemReachability::watch()
{
    if (m_watching)
        return;
    m_watching = true;
    if (!QNetworkInformation::instance())
        QNetworkInformation::load(QNetworkInformation::Feature::Reachability);
    if (auto *info = QNetworkInformation::instance()) {
        // The starting state is recorded so the first change has something to compare against;
        // without a backend m_wasOnline keeps its default true.
        m_wasOnline = info->reachability() != QNetworkInformation::Reachability::Disconnected;
        connect(info, &QNetworkInformation::reachabilityChanged, this, [this] {
            const bool now = online();
            if (now && !m_wasOnline)
                emit cameOnline();
            m_wasOnline = now;
        });
    }
}

void SystemReachability::connectNotify(const QMetaMethod &signal)
{
    if (signal == QMetaMethod::fromSignal(&Reachability::cameOnline))
        watch();
}

bool SystemReachability::online() const
{
    const_cast<SystemReachability *>(this)->watch();
    auto *info = QNetworkInformation::instance();
    return !info || info->reachability() != QNetworkInformation::Reachability::Disconnected;
}

void ManualReachability::setOnline(bool online)
{
    // Only a false-to-true change emits, so setting true twice emits once.
    const bool came = online && !m_online;
    m_online = online;
    if (came)
        emit cameOnline();
}

VoiceTokenSource serviceTokenSource(ServiceClient &client)
{
    return [&client](const QString &channelId, const QObject *context, Callback<VoiceToken> done) {
        client.requestAs<VoiceToken>(QStringLiteral("/channels/%1/voice/token").arg(channelId), "POST",
                                     QJsonValue::Undefined, context, std::move(done));
    };
}

TokenIdentity identityFromToken(const QString &token)
{
    TokenIdentity out;
    const QStringList parts = token.split(QLatin1Char('.'));
    // Anything other than three dot-separated parts yields an empty name and megaAdmin false.
    if (parts.size() != 3)
        return out;
    // The middle part is read as base64url JSON; a payload that is not a JSON object gives empty
    // claims and so the same empty result.
    const QByteArray payload = QByteArray::fromBase64(parts[1].toLatin1(), QByteArray::Base64UrlEncoding);
    const QJsonObject claims = QJsonDocument::fromJson(payload).object();
    out.name = claims.value(QStringLiteral("name")).toString();
    out.megaAdmin = claims.value(QStringLiteral("metadata")).toString() == QLatin1String("mega_admin");
    return out;
}

VolumeMap::VolumeMap(KeyValueStore *store, double maximum)
    : m_store(store)
    , m_maximum(maximum)
{
    if (!m_store)
        return;
    const auto raw = m_store->read(QString::fromLatin1(StorageKey));
    if (!raw)
        return;
    const QJsonDocument doc = QJsonDocument::fromJson(*raw);
    if (!doc.isObject())
        return;
    const QJsonObject object = doc.object();
    for (auto it = object.begin(); it != object.end(); ++it) {
        if (!it.value().isDouble())
            continue;
        const double v = it.value().toDouble();
        if (!std::isfinite(v))
            continue;
        // Out-of-range stored values are clamped, so with maximum 200 a stored 250 loads as 200
        // and -5 loads as 0.
        m_values.insert(it.key(), std::clamp(v, 0.0, m_maximum));
    }
}

double VolumeMap::volume(const QString &identity) const
{
    return m_values.value(identity, 100.0);
}

void VolumeMap::set(const QString &identity, double percent)
{
    if (!std::isfinite(percent))
        return;
    const double v = std::clamp(percent, 0.0, m_maximum);
    // With maximum 200, set(id, 150) stores 150, while set(id, 100) removes the entry so volume()
    // falls back to 100.
    if (v == 100.0)
        m_values.remove(identity);
    else
        m_values.insert(identity, v);
    save();
}

void VolumeMap::save()
{
    if (!m_store)
        return;
    QJsonObject object;
    for (auto it = m_values.begin(); it != m_values.end(); ++it)
        object.insert(it.key(), it.value());
    // The whole map is rewritten on every set, as compact JSON under the one storage key.
    m_store->write(QString::fromLatin1(StorageKey), QJsonDocument(object).toJson(QJsonDocument::Compact));
}

} // namespace lumetra
