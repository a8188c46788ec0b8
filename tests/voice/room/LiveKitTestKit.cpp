/*
 * Test helpers for the room tests. LiveKitTestServer runs a livekit-server bound to loopback with
 * a random secret and signs HS256 JWT join tokens with that secret, so tokens should be made after
 * start. PythonPeer drives a peer process through one JSON object per line on stdin/stdout,
 * queuing its events until waitFor takes them. AudioCollector records the first channel of remote
 * audio for each identity, along with a 10 ms RMS envelope, under a mutex. matchEnvelope slides a
 * received envelope against a sent one to find the delay with the best correlation.
 */
#include "LiveKitTestKit.h"

#include <QCryptographicHash>
#include <QDateTime>
#include <QFile>
#include <QJsonDocument>
#include <QMessageAuthenticationCode>
#include <QRandomGenerator>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTest>
#include <QUdpSocket>

#include <algorithm>
#include <cmath>
#include <csignal>

namespace lumetra::test {

// Seconds on the steady clock, as a double. Envelope times use it, so times from different
// collectors in one process can be compared.
double monotonicSeconds()
{
    return std::chrono::duration<double>(std::chrono::steady_clock::now().time_since_epoch()).count();
}

namespace {

// Listening on port 0 lets the OS pick an unused loopback port. The socket closes on return, and
// only the number is passed on to the server.
int freeTcpPort()
{
    QTcpServer server;
    server.listen(QHostAddress::LocalHost, 0);
    return server.serverPort();
}

int freeUdpPort()
{
    QUdpSocket socket;
    socket.bind(QHostAddress::LocalHost, 0);
    return socket.localPort();
}

// JWT parts use the URL-safe alphabet with no '=' padding.
QByteArray base64Url(const QByteArray &data)
{
    return data.toBase64(QByteArray::Base64UrlEncoding | QByteArray::OmitTrailingEquals);
}

QString randomText(int length)
{
    // sizeof - 1 leaves out the terminating NUL, so indexes cover only the 62 letters and digits.
    static const char alphabet[] = "abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789";
    QString out;
    for (int i = 0; i < length; ++i)
        out += QChar(alphabet[QRandomGenerator::global()->bounded(int(sizeof(alphabet) - 1))]);
    return out;
}

} // namespace

LiveKitTestServer::~LiveKitTestServer()
{
    if (running()) {
        m_process.kill();
        m_process.waitForFinished(5000);
    }
}

bool LiveKitTestServer::start(QString *error)
{
    if (!QFile::exists(QStringLiteral(LUMETRA_LIVEKIT_SERVER))) {
        *error = QStringLiteral("no livekit-server at " LUMETRA_LIVEKIT_SERVER);
        return false;
    }
    // Key, secret and HTTP port are chosen on the first start only, so a restarted server listens
    // on the same port and tokens made earlier stay valid.
    if (m_key.isEmpty()) {
        m_key = QStringLiteral("lumetra-test");
        m_secret = randomText(48);
        m_port = freeTcpPort();
    }
    // A new media UDP port is chosen on every start.
    const int udp = freeUdpPort();
    // Loopback only: HTTP/WebSocket bound to 127.0.0.1, media over UDP on lo alone,
    // ICE over TCP off, no external address discovery.
    const QString config = QStringLiteral("port: %1\n"
                                          "rtc:\n"
                                          "  tcp_port: 0\n"
                                          "  udp_port: %2\n"
                                          "  use_external_ip: false\n"
                                          "  enable_loopback_candidate: true\n"
                                          "  interfaces:\n"
                                          "    includes: [lo]\n")
                               .arg(m_port)
                               .arg(udp);
    m_process.setProcessChannelMode(QProcess::MergedChannels);
    // Output is appended to one log in m_dir across restarts; log() reads it back, and stop()
    // counts "exit requested" lines against the count taken before its signal.
    m_process.setStandardOutputFile(m_dir.filePath(QStringLiteral("livekit-server.log")), QIODevice::Append);
    m_process.start(QStringLiteral(LUMETRA_LIVEKIT_SERVER),
                    {QStringLiteral("--dev"), QStringLiteral("--bind"), QStringLiteral("127.0.0.1"),
                     QStringLiteral("--node-ip"), QStringLiteral("127.0.0.1"), QStringLiteral("--keys"),
                     m_key + QStringLiteral(": ") + m_secret, QStringLiteral("--config-body"), config});
    if (!m_process.waitForStarted(5000)) {
        *error = m_process.errorString();
        return false;
    }
    // Readiness takes up to 200 tries: a 100 ms connect, an HTTP request whose reply must contain
    // "200", then a 50 ms pause. It gives up early if the process has died.
    for (int i = 0; i < 200; ++i) {
        QTcpSocket probe;
        probe.connectToHost(QHostAddress::LocalHost, quint16(m_port));
        if (probe.waitForConnected(100)) {
            probe.write("GET / HTTP/1.0\r\n\r\n");
            if (probe.waitForReadyRead(1000) && probe.readAll().contains("200"))
                return true;
        }
        if (!running())
            break;
        QTest::qWait(50);
    }
    *error = QStringLiteral("livekit-server did not come up:\n") + log().right(3000);
    return false;
}

void LiveKitTestServer::stop(int forceAfterMs, int graceMs)
{
    if (!running())
        return;
    // A negative forceAfterMs skips shutdown and kills the server at once.
    if (forceAfterMs < 0) {
        m_process.kill();
        m_process.waitForFinished(5000);
        return;
    }
    // The first SIGTERM starts draining, the second forces the rooms closed. On a busy
    // machine a second signal sent before the first one was handled would be taken as the
    // first, so wait for the server to say it is shutting down before sending it.
    const qsizetype before = log().count(QStringLiteral("exit requested"));
    m_process.terminate();
    if (!m_process.waitForFinished(forceAfterMs)) {
        QTest::qWaitFor([&] { return !running() || log().count(QStringLiteral("exit requested")) > before; },
                        10000);
        if (running())
            m_process.terminate();
    }
    // After the first or second SIGTERM the server gets graceMs to exit; then it is killed.
    if (!m_process.waitForFinished(graceMs)) {
        m_process.kill();
        m_process.waitForFinished(5000);
    }
}

// The whole log so far, or an empty string when the file cannot be opened.
QString LiveKitTestServer::log() const
{
    QFile file(m_dir.filePath(QStringLiteral("livekit-server.log")));
    file.open(QIODevice::ReadOnly);
    return QString::fromUtf8(file.readAll());
}

QString LiveKitTestServer::token(const QString &identity, const QString &room, const QString &name,
                                 const QString &metadata) const
{
    const qint64 now = QDateTime::currentSecsSinceEpoch();
    QJsonObject video{{"room", room}, {"roomJoin", true}, {"canPublish", true}, {"canSubscribe", true},
                      {"canPublishData", true}};
    // nbf is set 10 s back so the token is valid at once even if the clocks differ slightly; exp
    // allows one hour.
    QJsonObject claims{{"iss", m_key}, {"sub", identity}, {"nbf", now - 10}, {"exp", now + 3600}, {"video", video}};
    if (!name.isEmpty())
        claims["name"] = name;
    if (!metadata.isEmpty())
        claims["metadata"] = metadata;
    const QByteArray header = base64Url(QJsonDocument(QJsonObject{{"alg", "HS256"}, {"typ", "JWT"}}).toJson(QJsonDocument::Compact));
    const QByteArray payload = base64Url(QJsonDocument(claims).toJson(QJsonDocument::Compact));
    // The HMAC-SHA256 of "header.payload" under the secret becomes the third dot-separated part.
    const QByteArray signingInput = header + '.' + payload;
    const QByteArray signature =
        QMessageAuthenticationCode::hash(signingInput, m_secret.toUtf8(), QCryptographicHash::Sha256);
    return QString::fromLatin1(signingInput + '.' + base64Url(signature));
}

// The peer is first asked to quit and given 8 s; if it is still running, it is killed.
PythonPeer::~PythonPeer()
{
    if (m_process.state() != QProcess::NotRunning) {
        send({{"cmd", "quit"}});
        if (!m_process.waitForFinished(8000)) {
            m_process.kill();
            m_process.waitForFinished(3000);
        }
    }
}

bool PythonPeer::start(QString *error)
{
    // Handlers are connected before start so no early output is lost. Stderr is collected for the
    // error text.
    QObject::connect(&m_process, &QProcess::readyReadStandardOutput, [this] { readLines(); });
    QObject::connect(&m_process, &QProcess::readyReadStandardError,
                     [this] { m_stderr += QString::fromUtf8(m_process.readAllStandardError()); });
    m_process.start(QStringLiteral(LUMETRA_LIVEKIT_PYTHON), {QStringLiteral(LUMETRA_TEST_PEER)});
    if (!m_process.waitForStarted(5000)) {
        *error = m_process.errorString();
        return false;
    }
    // Start succeeds once the peer's "ready" event arrives within 30 s.
    if (waitFor(QStringLiteral("ready"), 30000).isEmpty()) {
        *error = QStringLiteral("peer did not start: ") + m_stderr.right(2000);
        return false;
    }
    return true;
}

void PythonPeer::send(const QJsonObject &command)
{
    // Each command is one compact JSON line, which the peer reads line by line.
    m_process.write(QJsonDocument(command).toJson(QJsonDocument::Compact) + '\n');
}

void PythonPeer::readLines()
{
    // A partial last line stays in m_buffer until its newline arrives. Lines that are not JSON
    // objects are dropped.
    m_buffer += m_process.readAllStandardOutput();
    int newline;
    while ((newline = m_buffer.indexOf('\n')) >= 0) {
        const QByteArray line = m_buffer.left(newline);
        m_buffer.remove(0, newline + 1);
        const QJsonDocument doc = QJsonDocument::fromJson(line);
        if (doc.isObject())
            m_events.append(doc.object());
    }
}

// Scans the queued events oldest first. It removes and returns the first one with the wanted name
// that also passes `match`, or any "error" event, which is also logged. Events it skips stay
// queued for later calls. qWait runs the event loop, so readLines keeps adding events between
// scans. It returns an empty object on timeout or when the peer has exited.
QJsonObject PythonPeer::waitFor(const QString &event, int timeoutMs,
                                const std::function<bool(const QJsonObject &)> &match)
{
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
    for (;;) {
        for (qsizetype i = 0; i < m_events.size(); ++i) {
            const QJsonObject &e = m_events[i];
            const QString name = e.value("event").toString();
            if ((name == event && (!match || match(e))) || name == QLatin1String("error")) {
                QJsonObject out = m_events.takeAt(i);
                if (name == QLatin1String("error"))
                    qWarning().noquote() << "peer error:" << out.value("cmd").toString() << out.value("message").toString();
                return out;
            }
        }
        if (std::chrono::steady_clock::now() >= deadline || m_process.state() == QProcess::NotRunning)
            return {};
        QTest::qWait(5);
    }
}

// Takes the mutex because it may be called from another thread. Only the first channel of each
// interleaved frame is kept.
void AudioCollector::onRemoteAudio(const QString &identity, const QString &, const int16_t *samples, int frames,
                                   int sampleRate, int channels)
{
    const double now = monotonicSeconds();
    std::lock_guard lock(m_mutex);
    m_rate = sampleRate;
    auto &all = m_samples[identity];
    for (int i = 0; i < frames; ++i)
        all.push_back(samples[i * channels]);
    // One envelope entry per 10 ms, whatever the engine's frame size.
    const int per10ms = sampleRate / 100;
    // At 48000 Hz, per10ms is 480, so a 1000-frame buffer gives two entries stamped with the same
    // arrival time. Its last 40 samples go into no entry.
    for (int start = 0; start + per10ms <= frames; start += per10ms) {
        double sum = 0;
        for (int i = start; i < start + per10ms; ++i) {
            const double v = samples[i * channels] / 32768.0;
            sum += v * v;
        }
        m_frames[identity].push_back({now, std::sqrt(sum / per10ms)});
    }
}

std::vector<AudioCollector::Frame> AudioCollector::frames(const QString &identity) const
{
    // Returns copies, so callers can read them while audio keeps arriving.
    std::lock_guard lock(m_mutex);
    return m_frames.value(identity);
}

std::vector<int16_t> AudioCollector::samples(const QString &identity) const
{
    std::lock_guard lock(m_mutex);
    return m_samples.value(identity);
}

int AudioCollector::lastRate() const
{
    std::lock_guard lock(m_mutex);
    return m_rate;
}

void AudioCollector::clear()
{
    std::lock_guard lock(m_mutex);
    m_frames.clear();
    m_samples.clear();
}

double rmsOf(const int16_t *samples, int count)
{
    double sum = 0;
    for (int i = 0; i < count; ++i) {
        const double v = samples[i] / 32768.0;
        sum += v * v;
    }
    // An empty range counts as silence.
    return count ? std::sqrt(sum / count) : 0.0;
}

double dbfs(double rms)
{
    // Silence maps to -200 dB instead of minus infinity; an RMS of 0.1 gives -20.
    return rms > 0 ? 20.0 * std::log10(rms) : -200.0;
}

// Pearson correlation over the common length. It returns 0 for fewer than 2 pairs or when either
// side is constant.
double correlation(const std::vector<double> &a, const std::vector<double> &b)
{
    const std::size_t n = std::min(a.size(), b.size());
    if (n < 2)
        return 0;
    double ma = 0, mb = 0;
    for (std::size_t i = 0; i < n; ++i) {
        ma += a[i];
        mb += b[i];
    }
    ma /= double(n);
    mb /= double(n);
    double sab = 0, saa = 0, sbb = 0;
    for (std::size_t i = 0; i < n; ++i) {
        sab += (a[i] - ma) * (b[i] - mb);
        saa += (a[i] - ma) * (a[i] - ma);
        sbb += (b[i] - mb) * (b[i] - mb);
    }
    if (saa <= 0 || sbb <= 0)
        return 0;
    return sab / std::sqrt(saa * sbb);
}

EnvelopeMatch matchEnvelope(const std::vector<AudioCollector::Frame> &sent,
                            const std::vector<AudioCollector::Frame> &received, double maxDelay)
{
    EnvelopeMatch best;
    if (sent.empty() || received.empty())
        return best;
    const double first = sent.front().time;
    const double last = sent.back().time + 0.010;
    // Delays from 0 to maxDelay are tried in 5 ms steps. The 1e-9 keeps maxDelay itself in range
    // despite rounding in the sum. For each delay, received times are shifted back and only those
    // within the sent span, which runs to 10 ms after the last sent entry, are paired.
    for (double d = 0; d <= maxDelay + 1e-9; d += 0.005) {
        std::vector<double> a, b;
        std::size_t k = 0;
        for (const auto &r : received) {
            const double t = r.time - d;
            if (t < first || t >= last)
                continue;
            // k moves to the sent entry at or just before t, moving back as well if received times
            // are not in order.
            while (k + 1 < sent.size() && sent[k + 1].time <= t)
                ++k;
            while (k > 0 && sent[k].time > t)
                --k;
            a.push_back(sent[k].rms);
            b.push_back(r.rms);
        }
        const double c = correlation(a, b);
        // Only a strictly higher correlation replaces the best, so on a tie the shorter delay
        // wins.
        if (c > best.correlation) {
            best.correlation = c;
            best.delaySeconds = d;
            best.pairs = int(a.size());
        }
    }
    return best;
}

// Each element is a [time, rms] pair; a missing part reads as 0.
std::vector<AudioCollector::Frame> framesFromJson(const QJsonArray &array)
{
    std::vector<AudioCollector::Frame> out;
    out.reserve(std::size_t(array.size()));
    for (const auto &v : array) {
        const QJsonArray pair = v.toArray();
        out.push_back({pair.at(0).toDouble(), pair.at(1).toDouble()});
    }
    return out;
}

} // namespace lumetra::test
