#pragma once

#include "Room.h"

#include <QHash>
#include <QJsonArray>
#include <QJsonObject>
#include <QList>
#include <QProcess>
#include <QString>
#include <QTemporaryDir>

#include <chrono>
#include <functional>
#include <mutex>
#include <vector>

namespace lumetra::test {

double monotonicSeconds();

// livekit-server in development mode on loopback only, on free ports, with a key pair
// made for this run.
class LiveKitTestServer {
public:
    ~LiveKitTestServer();
    bool start(QString *error);
    // Stop as an operator does: SIGTERM, which makes the server wait for its
    // participants to leave; a second SIGTERM after `forceAfterMs` makes it close the
    // rooms and exit; SIGKILL after another `graceMs`. forceAfterMs < 0: SIGKILL at once.
    void stop(int forceAfterMs = 200, int graceMs = 10000);
    // One SIGTERM: the server drains (waits for its participants to leave).
    void requestStop() { m_process.terminate(); }
    bool running() const { return m_process.state() != QProcess::NotRunning; }
    QString url() const { return QStringLiteral("ws://127.0.0.1:%1").arg(m_port); }
    QString httpUrl() const { return QStringLiteral("http://127.0.0.1:%1").arg(m_port); }
    QString apiKey() const { return m_key; }
    QString apiSecret() const { return m_secret; }
    QString log() const;
    // An access token for joining `room`, signed with the server's key (HS256).
    QString token(const QString &identity, const QString &room, const QString &name = {},
                  const QString &metadata = {}) const;

private:
    QProcess m_process;
    QTemporaryDir m_dir;
    int m_port = 0;
    QString m_key;
    QString m_secret;
};

// The Python participant (peer.py in the test's venv), one JSON line per message.
class PythonPeer {
public:
    ~PythonPeer();
    bool start(QString *error);
    void send(const QJsonObject &command);
    // Waits for the first not yet taken event named `event` (for which `match` holds),
    // takes it and returns it; an empty object on timeout. An "error" event for the
    // same command fails the wait at once and is returned instead.
    QJsonObject waitFor(const QString &event, int timeoutMs, const std::function<bool(const QJsonObject &)> &match = {});
    QString stderrText() const { return m_stderr; }

private:
    void readLines();
    QProcess m_process;
    QByteArray m_buffer;
    QList<QJsonObject> m_events;
    QString m_stderr;
};

// Collects remote audio as the voice worker hands it over.
class AudioCollector : public RemoteAudioSink {
public:
    struct Frame {
        double time;
        double rms;
    };
    void onRemoteAudio(const QString &identity, const QString &trackSid, const int16_t *samples, int frames,
                       int sampleRate, int channels) override;
    std::vector<Frame> frames(const QString &identity) const;
    std::vector<int16_t> samples(const QString &identity) const;
    int lastRate() const;
    void clear();

private:
    mutable std::mutex m_mutex;
    QHash<QString, std::vector<Frame>> m_frames;
    QHash<QString, std::vector<int16_t>> m_samples;
    int m_rate = 0;
};

double rmsOf(const int16_t *samples, int count);
double dbfs(double rms);
// Pearson correlation; 0 when either side is constant.
double correlation(const std::vector<double> &a, const std::vector<double> &b);

struct EnvelopeMatch {
    double correlation = 0;
    double delaySeconds = 0;
    int pairs = 0;
};
// Finds the delay d that best lines up the received 10 ms envelope with the sent one:
// each received frame (arrival time t) is paired with the sent frame that covered
// t - d. Searches d in [0, maxDelay] in 5 ms steps.
EnvelopeMatch matchEnvelope(const std::vector<AudioCollector::Frame> &sent,
                            const std::vector<AudioCollector::Frame> &received, double maxDelay);

std::vector<AudioCollector::Frame> framesFromJson(const QJsonArray &array);

} // namespace lumetra::test

// Readable values in QCOMPARE failures.
namespace lumetra {
inline char *toString(RoomConnectionState v) { return qstrdup(qPrintable(stateName(v))); }
inline char *toString(RoomDisconnectReason v) { return qstrdup(qPrintable(reasonName(v))); }
inline char *toString(RoomConnectionQuality v) { return qstrdup(qPrintable(qualityName(v))); }
} // namespace lumetra
