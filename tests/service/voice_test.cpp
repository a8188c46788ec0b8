// Voice: the join token's claims and signature, and presence read from a real
// livekit-server on loopback (skipped only when the server is not installed).
#include "servicekit.h"

#include <QDir>
#include <QFileInfo>
#include <QJsonDocument>
#include <QMessageAuthenticationCode>
#include <QNetworkReply>
#include <QProcess>
#include <QTest>
#include <QWebSocket>

using namespace lumetra::testkit;

namespace {

// The same key and secret go to the service's command line, to the LiveKit config written in
// LiveKitServer::start and to the signature check. That way a token the service signs is accepted
// by both.
const QString kKey = QStringLiteral("testkey");
const QByteArray kSecret = "a-test-secret-that-is-long-enough-0123456789";

// Splits and checks an HS256 JWT; the claims when the signature is right.
std::optional<QJsonObject> verifiedClaims(const QString &token, const QByteArray &secret)
{
    // An HS256 JWT is header.payload.signature, each part base64url without padding, and any other
    // shape is rejected.
    const QStringList parts = token.split('.');
    if (parts.size() != 3)
        return std::nullopt;
    const auto opts = QByteArray::Base64UrlEncoding | QByteArray::OmitTrailingEquals;
    // A header naming any algorithm other than HS256 is rejected before the signature is checked.
    const QJsonObject header = QJsonDocument::fromJson(QByteArray::fromBase64(parts[0].toLatin1(), opts)).object();
    if (header.value("alg").toString() != "HS256")
        return std::nullopt;
    // The HMAC-SHA256 is taken over the header and payload text exactly as received, joined by a
    // dot. It is then encoded the same way as the signature part, so the two compare byte for
    // byte.
    const QByteArray mac = QMessageAuthenticationCode::hash((parts[0] + '.' + parts[1]).toLatin1(), secret,
                                                            QCryptographicHash::Sha256);
    if (mac.toBase64(opts) != parts[2].toLatin1())
        return std::nullopt;
    // Payload text that is not valid JSON gives an empty object rather than nullopt, so callers
    // still check each claim they need.
    return QJsonDocument::fromJson(QByteArray::fromBase64(parts[1].toLatin1(), opts)).object();
}

QString livekitBinary()
{
    // LUMETRA_CACHE_DIR is a compile-time string. When it is empty, the LUMETRA_CACHE environment
    // variable gives the cache root, and ~/.cache/lumetra is used if that is unset.
    QString cache = QStringLiteral(LUMETRA_CACHE_DIR);
    if (cache.isEmpty())
        cache = qEnvironmentVariable("LUMETRA_CACHE", QDir::homePath() + "/.cache/lumetra");
    return cache + "/bin/livekit-server";
}

// livekit-server on loopback with free ports and the test's key pair.
class LiveKitServer
{
public:
    bool start()
    {
        // One port serves HTTP and the signalling socket and the other carries media UDP. Both are
        // written into the YAML passed with --config-body.
        port = freePort();
        const quint16 udp = freePort();
        // With the channels merged, a failed start can show stdout and stderr together through
        // proc.readAll.
        proc.setProcessChannelMode(QProcess::MergedChannels);
        proc.start(livekitBinary(),
                   {"--dev", "--bind", "127.0.0.1", "--node-ip", "127.0.0.1",
                    // Loopback only: media UDP on lo alone, ICE over TCP off, no external address.
                    "--config-body",
                    QStringLiteral("port: %1\nrtc:\n  tcp_port: 0\n  udp_port: %2\n  use_external_ip: false\n"
                                   "  enable_loopback_candidate: true\n  interfaces:\n    includes: [lo]\n"
                                   "keys:\n  %3: %4\n")
                        .arg(port).arg(udp).arg(kKey, QString::fromLatin1(kSecret))});
        if (!proc.waitForStarted(5000))
            return false;
        // Each probe GETs the server root and waits up to 1 s for the reply. It returns true when
        // the reply succeeds or when the process has stopped running, so a crashed server also
        // ends the 15 s wait, and the final state check turns that case into false.
        QNetworkAccessManager nam;
        return waitFor([&] {
            QNetworkReply *r = nam.get(QNetworkRequest(QUrl(QStringLiteral("http://127.0.0.1:%1/").arg(port))));
            const bool done = waitFor([r] { return r->isFinished(); }, 1000);
            const bool ok = done && r->error() == QNetworkReply::NoError;
            // deleteLater frees each probe's reply once the event loop runs, so replies do not
            // pile up across attempts.
            r->deleteLater();
            return ok || proc.state() != QProcess::Running;
        }, 15000) && proc.state() == QProcess::Running;
    }
    // Asks the process to end and kills it if it has not exited within 5 s. On a process that is
    // not running it does nothing, so the destructor can call it again after presenceFromLiveKit
    // has already stopped the server.
    void stop()
    {
        if (proc.state() != QProcess::NotRunning) {
            proc.terminate();
            if (!proc.waitForFinished(5000)) {
                proc.kill();
                proc.waitForFinished(3000);
            }
        }
    }
    // Calling stop here keeps the server from outliving a test that fails partway.
    ~LiveKitServer() { stop(); }
    QString url() const { return QStringLiteral("ws://127.0.0.1:%1").arg(port); }
    QProcess proc;
    quint16 port = 0;
};

} // namespace

class VoiceTest : public QObject
{
    Q_OBJECT

    std::unique_ptr<ServiceProcess> svc;
    std::unique_ptr<Client> c;

    // Each call replaces the service and the client. LiveKit options are passed only for a
    // non-empty URL, and rate limiting is off so the many quick calls below are not throttled.
    void startService(const QString &livekitUrl)
    {
        QStringList args{"--no-rate-limit"};
        if (!livekitUrl.isEmpty())
            args << "--livekit-url" << livekitUrl << "--livekit-key" << kKey << "--livekit-secret" << QString::fromLatin1(kSecret);
        svc = std::make_unique<ServiceProcess>(args);
        QVERIFY2(svc->start(), qPrintable(svc->output()));
        c = std::make_unique<Client>(svc->api());
    }

private slots:
    // Runs after every test slot, so each test gets a fresh service and client.
    void cleanup() { svc.reset(); c.reset(); }

    // The URL points at a free port with nothing required to listen there. Tokens are still issued
    // with status 200, so this test needs no media server.
    void tokenClaims()
    {
        const QString url = QStringLiteral("ws://127.0.0.1:%1").arg(freePort());
        startService(url);
        const User u = registerUser(*c, "vera");
        const User mega = registerUser(*c, "mega");
        const User outsider = registerUser(*c, "outsider");
        // The admin command grants mega status, and exit code 0 means it succeeded.
        QCOMPARE(svc->admin({"grant", mega.email, "--mega"}), 0);
        const QString community = createCommunity(*c, u);
        addMember(*c, u, community, mega);
        const QString voice = createChannel(*c, u, community, "voice", QJsonValue::Null, "talk");
        const QString voice2 = createChannel(*c, u, community, "voice", QJsonValue::Null, "talk2");
        const QString text = createChannel(*c, u, community, "text");

        // Read before the requests, so nbf may exceed it by at most 1 s of rounding, and exp must
        // lie more than a minute after it.
        const qint64 now = QDateTime::currentSecsSinceEpoch();
        QString roomOfVoice;
        for (const User *who : {&u, &mega}) {
            const Reply r = c->call("POST", "/channels/" + voice + "/voice/token", QJsonValue::Undefined, who->token);
            QCOMPARE(r.status, 200);
            QCOMPARE(r.obj().value("url").toString(), url);
            const QString token = r.obj().value("token").toString();
            const auto claims = verifiedClaims(token, kSecret);
            QVERIFY2(claims, "the token is not signed with the LiveKit secret");
            // The same token must fail against a secret with one extra byte.
            QVERIFY(!verifiedClaims(token, kSecret + "x"));
            QCOMPARE(claims->value("iss").toString(), kKey);
            QCOMPARE(claims->value("sub").toString(), who->id);
            QCOMPARE(claims->value("name").toString(), who->displayName);
            // The metadata is mega_admin only for the granted user and an empty string for the
            // others.
            QCOMPARE(claims->value("metadata").toString(), who == &mega ? QString("mega_admin") : QString());
            QVERIFY(claims->value("nbf").toDouble() <= now + 1);
            QVERIFY(claims->value("exp").toDouble() > now + 60);
            const QJsonObject video = claims->value("video").toObject();
            QVERIFY(video.value("roomJoin").toBool());
            QVERIFY(video.value("canPublish").toBool());
            QVERIFY(video.value("canSubscribe").toBool());
            QVERIFY(!video.value("roomAdmin").toBool());
            // A missing key reads as an undefined QJsonValue, which does not equal false, so this
            // passes only when the claim is present and false.
            QCOMPARE(video.value("canPublishData"), QJsonValue(false)); // voice only (absent means allowed)
            QVERIFY(!video.value("room").toString().isEmpty());
            // The first user's room is recorded, and the second user must get the same one.
            if (roomOfVoice.isEmpty())
                roomOfVoice = video.value("room").toString();
            QCOMPARE(video.value("room").toString(), roomOfVoice); // one room per channel
        }
        // A second voice channel must get a different room.
        const Reply other = c->call("POST", "/channels/" + voice2 + "/voice/token", QJsonValue::Undefined, u.token);
        const auto claims2 = verifiedClaims(other.obj().value("token").toString(), kSecret);
        QVERIFY(claims2);
        QVERIFY(claims2->value("video").toObject().value("room").toString() != roomOfVoice);

        // A text channel and a voice channel the caller is not a member of both give not_found. A
        // request without a token gets 401.
        QCOMPARE(c->call("POST", "/channels/" + text + "/voice/token", QJsonValue::Undefined, u.token).code(), QString("not_found"));
        QCOMPARE(c->call("POST", "/channels/" + voice + "/voice/token", QJsonValue::Undefined, outsider.token).code(), QString("not_found"));
        QCOMPARE(c->call("POST", "/channels/" + voice + "/voice/token").status, 401);
    }

    // Without LiveKit settings, a token request fails with 503 while presence still answers 200
    // with an empty list.
    void noMediaServerConfigured()
    {
        startService({});
        const User u = registerUser(*c, "walt");
        const QString community = createCommunity(*c, u);
        const QString voice = createChannel(*c, u, community, "voice");
        const Reply r = c->call("POST", "/channels/" + voice + "/voice/token", QJsonValue::Undefined, u.token);
        QCOMPARE(r.status, 503);
        QCOMPARE(r.code(), QString("service_unavailable"));
        const Reply p = c->call("GET", "/communities/" + community + "/voice/presence", QJsonValue::Undefined, u.token);
        QCOMPARE(p.status, 200);
        QCOMPARE(p.arr().size(), 0);
    }

    // With LiveKit configured but unreachable, presence for a community with a voice channel fails
    // with 503 instead of reporting an empty list.
    void presenceWhenMediaServerUnreachable()
    {
        startService(QStringLiteral("ws://127.0.0.1:%1").arg(freePort())); // nothing listens there
        const User u = registerUser(*c, "xena");
        const QString community = createCommunity(*c, u);
        createChannel(*c, u, community, "voice");
        const Reply p = c->call("GET", "/communities/" + community + "/voice/presence", QJsonValue::Undefined, u.token);
        QCOMPARE(p.status, 503);
        QCOMPARE(p.code(), QString("service_unavailable"));
    }

    void presenceFromLiveKit()
    {
        // The test is skipped only when the binary is absent. A binary that fails to start fails
        // the test, with its merged output as the message.
        if (!QFileInfo(livekitBinary()).isExecutable())
            QSKIP("livekit-server is not installed (scripts/setup builds it)");
        LiveKitServer lk;
        QVERIFY2(lk.start(), lk.proc.readAll().constData());
        startService(lk.url());
        const User u = registerUser(*c, "yuri");
        const User outsider = registerUser(*c, "zoe");
        const QString community = createCommunity(*c, u);
        // This community has no voice channel, so it is used to show presence needs no media
        // server for it.
        const QString empty = createCommunity(*c, u, "No voice");
        createChannel(*c, u, community, "voice", QJsonValue::Null, "one");
        createChannel(*c, u, community, "voice", QJsonValue::Null, "two");
        createChannel(*c, u, community, "text");

        // Before anyone joins, presence is an empty JSON array for both communities.
        for (const QString &id : {community, empty}) {
            const Reply p = c->call("GET", "/communities/" + id + "/voice/presence", QJsonValue::Undefined, u.token);
            QCOMPARE(p.status, 200);
            QVERIFY(p.json.isArray());
            QCOMPARE(p.arr().size(), 0);
        }
        // A non-member gets 404 rather than an empty list.
        QCOMPARE(c->call("GET", "/communities/" + community + "/voice/presence", QJsonValue::Undefined, outsider.token).status, 404);

        // Someone joins the room of "two" with the token the service issued:
        // opening the media server's signalling socket makes them a participant.
        const User mate = registerUser(*c, "mate");
        addMember(*c, u, community, mate);
        // The grant makes mate's presence entry carry mega_admin true.
        QCOMPARE(svc->admin({"grant", mate.email, "--mega"}), 0);
        QString two;
        // The id of channel "two" is looked up by name in the channel listing, because
        // createChannel's result for it was not kept.
        for (const QJsonValue &ch : c->call("GET", "/communities/" + community + "/channels", QJsonValue::Undefined, u.token).arr())
            if (ch.toObject().value("name").toString() == "two")
                two = ch.toObject().value("id").toString();
        const Reply tok = c->call("POST", "/channels/" + two + "/voice/token", QJsonValue::Undefined, mate.token);
        QCOMPARE(tok.status, 200);
        QWebSocket signal;
        // The issued token goes in the access_token query parameter of the /rtc signalling
        // endpoint. The other parameters describe the client SDK and protocol version to the
        // server.
        signal.open(QUrl(tok.obj().value("url").toString() + "/rtc?access_token=" + tok.obj().value("token").toString()
                         + "&auto_subscribe=1&sdk=cpp&version=1.0.0&protocol=15"));
        QJsonArray entries;
        // Polls presence every 200 ms for up to 10 s, since the participant appears only after
        // LiveKit has registered the socket.
        QVERIFY(waitFor([&] {
            QTest::qWait(200);
            entries = c->call("GET", "/communities/" + community + "/voice/presence", QJsonValue::Undefined, u.token).arr();
            return !entries.isEmpty();
        }, 10000));
        // There must be exactly one entry, for mate in channel two, with mate's id, display name
        // and mega flag.
        QCOMPARE(entries.size(), 1);
        const QJsonObject entry = entries[0].toObject();
        QCOMPARE(entry.value("channel_id").toString(), two);
        QCOMPARE(entry.value("id").toString(), mate.id);
        QCOMPARE(entry.value("display_name").toString(), mate.displayName);
        QCOMPARE(entry.value("mega_admin").toBool(), true);
        signal.close();

        // The media server goes away: once the cached answer is old, presence fails.
        lk.stop();
        // 1100 ms is expected to outlast the service's cached presence answer, so the next request
        // has to reach the stopped server.
        QTest::qWait(1100);
        const Reply down = c->call("GET", "/communities/" + community + "/voice/presence", QJsonValue::Undefined, u.token);
        QCOMPARE(down.status, 503);
        QCOMPARE(down.code(), QString("service_unavailable"));
        // A community with no voice channel needs no media server.
        QCOMPARE(c->call("GET", "/communities/" + empty + "/voice/presence", QJsonValue::Undefined, u.token).status, 200);
    }
};

QTEST_GUILESS_MAIN(VoiceTest)
#include "voice_test.moc"
