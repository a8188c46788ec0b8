#pragma once

#include <QByteArray>
#include <QHostAddress>
#include <QString>

namespace lumetra::service {

// Everything the service is started with. Secrets arrive from the command line or
// the environment; nothing secret has a built-in value.
struct ServiceConfig
{
    QHostAddress listenAddress = QHostAddress::LocalHost;
    quint16 listenPort = 0;
    QString databasePath;
    bool codeRequired = false;
    bool rateLimit = true;
    QString livekitUrl;       // ws:// or wss:// address handed to clients; empty: no voice
    QString livekitKey;
    QByteArray livekitSecret;
    QString releasesDir;      // empty: no update endpoint
    QByteArray tokenPepper;   // empty: generated once and kept in the database
    bool fastPasswordHash = false; // cheap Argon2id parameters, for tests only
    int accessTokenSeconds = 15 * 60;
    int refreshTokenDays = 30;

    // Limits of the service, answered with limit_reached.
    int maxOwnedCommunities = 20;
    int maxMemberships = 100;
    int maxChannelsPerCommunity = 200;
    int maxMembersPerCommunity = 1000;
    int maxActiveInvitesPerCommunity = 100;
    int maxReactionKindsPerMessage = 20;

    // Transport limits.
    qint64 maxHeaderBytes = 16 * 1024;
    qint64 maxBodyBytes = 64 * 1024;
    int idleSeconds = 30;
    int headerDeadlineSeconds = 10;
};

} // namespace lumetra::service
