#pragma once
// Small services the voice session is built on, each replaceable in tests: network
// reachability, the voice token request and the stored volume map. The session's
// timers come from the program's Clock.

#include "client/records.h"
#include "client/result.h"

#include <QHash>
#include <QObject>
#include <QString>

#include <functional>

namespace lumetra {

class KeyValueStore;
class ServiceClient;

// Whether the computer has network access, and a signal when it comes back.
class Reachability : public QObject
{
    Q_OBJECT
public:
    using QObject::QObject;
    virtual bool online() const = 0;
signals:
    void cameOnline();
};

// QNetworkInformation's reachability; online when the platform has no backend. The
// backend (a plugin that talks to the network manager) is loaded on first use, so
// building this costs nothing at start-up.
class SystemReachability final : public Reachability
{
    Q_OBJECT
public:
    using Reachability::Reachability;
    bool online() const override;

protected:
    void connectNotify(const QMetaMethod &signal) override;

private:
    void watch();

    bool m_watching = false;
    bool m_wasOnline = true;
};

// Set by hand (tests, tools).
class ManualReachability final : public Reachability
{
    Q_OBJECT
public:
    using Reachability::Reachability;
    bool online() const override { return m_online; }
    void setOnline(bool online);

private:
    bool m_online = true;
};

// Asks the service for a join token of a voice channel.
using VoiceTokenSource =
    std::function<void(const QString &channelId, const QObject *context, Callback<VoiceToken> done)>;
// POST /channels/{id}/voice/token through the client's request path.
VoiceTokenSource serviceTokenSource(ServiceClient &client);

// The shown name and mega-admin mark that a join token gives its holder (read from the
// token's claims; the token is not checked here, the media server does that).
struct TokenIdentity
{
    QString name;
    bool megaAdmin = false;
};
TokenIdentity identityFromToken(const QString &token);

// Per-participant playback volumes (percent), stored as one JSON object under
// "lumetra.volumes.v1". Values that are not finite numbers are dropped on load, the
// rest clamped to 0..maximum; 100 is never stored (it is the default).
class VolumeMap
{
public:
    static constexpr const char *StorageKey = "lumetra.volumes.v1";

    VolumeMap(KeyValueStore *store, double maximum);
    double maximum() const { return m_maximum; }
    // 100 when the identity has no entry.
    double volume(const QString &identity) const;
    bool contains(const QString &identity) const { return m_values.contains(identity); }
    // Clamps, stores (100 removes the entry) and writes the whole map back.
    void set(const QString &identity, double percent);
    const QHash<QString, double> &values() const { return m_values; }

private:
    void save();
    KeyValueStore *m_store;
    double m_maximum;
    QHash<QString, double> m_values;
};

} // namespace lumetra
