// Load client for lumetra-service: keeps N keep-alive HTTP/1.1 connections and
// either sends at a fixed rate (open loop: latency counts from the planned
// start, so a stalled service cannot hide its queue) or as fast as answers come
// back (closed loop, for the highest sustained rate). Prints percentiles.
//
//   service_load --url http://127.0.0.1:PORT --connections 50 --rate 2000
//                --fetch-rate 100 --seconds 10 --max-seconds 5
#include <QCoreApplication>
#include <QElapsedTimer>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QTcpSocket>
#include <QTimer>
#include <QUuid>

#include <algorithm>
#include <cstdio>
#include <deque>
#include <functional>
#include <memory>
#include <vector>

namespace {

// Started in main after setup. Every planned time and latency is in milliseconds on this one
// clock.
QElapsedTimer g_clock;
double nowMs() { return g_clock.nsecsElapsed() / 1e6; }

// One request waiting on a connection, with the time it should have gone out.
struct Job
{
    bool send;        // true: POST a message; false: GET the newest page
    double plannedMs; // when it should have started
};

// Latencies per request kind; errors counts answers whose status line is not 2xx.
struct Stats
{
    std::vector<double> send, fetch;
    int errors = 0;
    // Sorts a copy and takes index floor(p/100 · n), clamped to the last element. For example,
    // with n = 200, p = 99 gives index 198 and p = 100 gives 200, clamped to 199 (the maximum); an
    // empty list gives 0.
    static double pct(std::vector<double> v, double p)
    {
        if (v.empty())
            return 0;
        std::sort(v.begin(), v.end());
        return v[std::min(v.size() - 1, size_t(p / 100.0 * double(v.size())))];
    }
};

// One keep-alive connection with at most one request in flight. Jobs pushed while it is busy wait
// in the queue, and their latency still counts from their planned time.
class Conn : public QObject
{
public:
    Conn(quint16 port, QByteArray token, QByteArray channel, Stats *stats)
        : m_token(std::move(token)), m_channel(std::move(channel)), m_stats(stats)
    {
        connect(&m_sock, &QTcpSocket::readyRead, this, [this] { onRead(); });
        connect(&m_sock, &QTcpSocket::disconnected, this, [this] { m_broken = true; });
        m_sock.connectToHost(QHostAddress::LocalHost, port);
        // Blocks for up to 3 s per connection while the constructor runs.
        m_sock.waitForConnected(3000);
        m_sock.setSocketOption(QAbstractSocket::LowDelayOption, 1);
    }
    void push(const Job &j)
    {
        m_queue.push_back(j);
        if (!m_busy)
            next();
    }
    // Phase 1 ends only when every connection reports this.
    bool idle() const { return !m_busy && m_queue.empty(); }
    size_t queued() const { return m_queue.size(); }
    std::function<void()> onDone; // closed loop: called after each answer

private:
    void next()
    {
        // After a disconnect, no further job is written and the queued ones stay queued.
        if (m_queue.empty() || m_broken)
            return;
        m_job = m_queue.front();
        m_queue.pop_front();
        m_busy = true;
        QByteArray req;
        if (m_job.send) {
            // Each send carries a new sequence number and a new UUID as its client message id.
            const QByteArray body = "{\"body\":\"bench message " + QByteArray::number(++m_seq)
                + "\",\"reply_to\":null,\"client_message_id\":\""
                + QUuid::createUuid().toByteArray(QUuid::WithoutBraces) + "\"}";
            req = "POST /api/v1/channels/" + m_channel + "/messages HTTP/1.1\r\nHost: 127.0.0.1\r\n"
                  "Content-Type: application/json\r\nAuthorization: Bearer " + m_token
                + "\r\nContent-Length: " + QByteArray::number(body.size()) + "\r\n\r\n" + body;
        } else {
            req = "GET /api/v1/channels/" + m_channel + "/messages HTTP/1.1\r\nHost: 127.0.0.1\r\n"
                  "Authorization: Bearer " + m_token + "\r\n\r\n";
        }
        // Responses are parsed from the start of the buffer, which is cleared before each write.
        m_buf.clear();
        m_sock.write(req);
    }
    void onRead()
    {
        m_buf += m_sock.readAll();
        // The code waits until the blank line that ends the headers has arrived.
        const qsizetype end = m_buf.indexOf("\r\n\r\n");
        if (end < 0)
            return;
        // Content-Length is read only if it appears before the end of the headers, matching that
        // exact spelling; otherwise the body is taken as empty. 16 is the length of
        // "Content-Length: ".
        const qsizetype cl = m_buf.indexOf("Content-Length: ");
        qsizetype length = 0;
        if (cl >= 0 && cl < end)
            length = m_buf.mid(cl + 16, m_buf.indexOf("\r\n", cl) - cl - 16).toLongLong();
        // The code returns until the whole body has arrived.
        if (m_buf.size() < end + 4 + length)
            return;
        const bool ok = m_buf.startsWith("HTTP/1.1 2");
        // Latency counts from the planned start, so time spent queued behind earlier requests is
        // included.
        const double latency = nowMs() - m_job.plannedMs;
        if (!ok)
            ++m_stats->errors;
        else
            (m_job.send ? m_stats->send : m_stats->fetch).push_back(latency);
        // Removes exactly one response from the buffer.
        m_buf.remove(0, end + 4 + length);
        m_busy = false;
        // In phase 2, onDone pushes the next job while the connection is already marked not busy,
        // so push sends it at once; the next() call that follows then finds the queue empty.
        if (onDone)
            onDone();
        next();
    }

    QTcpSocket m_sock;
    QByteArray m_token, m_channel, m_buf;
    Stats *m_stats;
    std::deque<Job> m_queue;
    Job m_job{};
    bool m_busy = false, m_broken = false;
    quint64 m_seq = 0;
};

// A blocking helper that spins a local event loop until the reply finishes. It returns the parsed
// JSON object, which is empty when the body is not a JSON object.
QJsonObject call(QNetworkAccessManager &nam, const QString &base, const QByteArray &method, const QString &path,
                 const QJsonObject &body, const QString &token = {})
{
    QNetworkRequest req(QUrl(base + "/api/v1" + path));
    req.setHeader(QNetworkRequest::ContentTypeHeader, "application/json");
    if (!token.isEmpty())
        req.setRawHeader("Authorization", "Bearer " + token.toLatin1());
    QNetworkReply *r = nam.sendCustomRequest(req, method, QJsonDocument(body).toJson());
    QEventLoop loop;
    QObject::connect(r, &QNetworkReply::finished, &loop, &QEventLoop::quit);
    loop.exec();
    const QJsonObject o = QJsonDocument::fromJson(r->readAll()).object();
    r->deleteLater();
    return o;
}

// Rates divide by the seconds passed in. For phase 1 that is the planned duration, not the time
// spent draining afterwards.
void report(const char *title, const Stats &s, double seconds)
{
    std::printf("%s\n", title);
    std::printf("  sends:   %6zu done, %8.1f/s, p50 %7.2f ms, p99 %7.2f ms, max %7.2f ms\n", s.send.size(),
                double(s.send.size()) / seconds, Stats::pct(s.send, 50), Stats::pct(s.send, 99),
                Stats::pct(s.send, 100));
    if (!s.fetch.empty())
        std::printf("  fetches: %6zu done, %8.1f/s, p50 %7.2f ms, p99 %7.2f ms, max %7.2f ms\n", s.fetch.size(),
                    double(s.fetch.size()) / seconds, Stats::pct(s.fetch, 50), Stats::pct(s.fetch, 99),
                    Stats::pct(s.fetch, 100));
    std::printf("  errors:  %d\n", s.errors);
    std::fflush(stdout);
}

} // namespace

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    QString base = "http://127.0.0.1:8080";
    int connections = 50, rate = 2000, fetchRate = 100;
    double seconds = 10, maxSeconds = 5;
    const QStringList a = app.arguments();
    // Arguments are read in flag/value pairs. An unknown flag is skipped together with its value,
    // and a trailing flag without a value is ignored.
    for (int i = 1; i + 1 < a.size(); i += 2) {
        if (a[i] == "--url") base = a[i + 1];
        else if (a[i] == "--connections") connections = a[i + 1].toInt();
        else if (a[i] == "--rate") rate = a[i + 1].toInt();
        else if (a[i] == "--fetch-rate") fetchRate = a[i + 1].toInt();
        else if (a[i] == "--seconds") seconds = a[i + 1].toDouble();
        else if (a[i] == "--max-seconds") maxSeconds = a[i + 1].toDouble();
    }
    // Only the port is taken from the URL, because Conn always connects to the local host.
    const quint16 port = quint16(QUrl(base).port());

    // One account, one community, one text channel.
    QNetworkAccessManager nam;
    // The name is current milliseconds modulo 1,000,000, so repeated runs usually register
    // different users.
    const QString name = "bench" + QString::number(QDateTime::currentMSecsSinceEpoch() % 1000000);
    QJsonObject tokens = call(nam, base, "POST", "/auth/register",
                              {{"email", name + "@example.org"}, {"password", "bench password 1"}, {"username", name},
                               {"display_name", "Bench"}, {"registration_code", ""}});
    const QString token = tokens.value("access_token").toString();
    const QString community = call(nam, base, "POST", "/communities", {{"name", "Bench"}, {"description", ""}}, token)
                                  .value("id").toString();
    const QString channel = call(nam, base, "POST", "/communities/" + community + "/channels",
                                 {{"name", "load"}, {"description", ""}, {"kind", "text"},
                                  {"parent_id", QJsonValue::Null}, {"position", 0}}, token).value("id").toString();
    // Only the token and the channel id are checked; the community id is not checked.
    if (token.isEmpty() || channel.isEmpty()) {
        std::fprintf(stderr, "setup failed (is the service running with rate limits off?)\n");
        return 1;
    }
    g_clock.start();

    // Phase 1: fixed rate, open loop.
    Stats fixed;
    std::vector<std::unique_ptr<Conn>> conns;
    for (int i = 0; i < connections; ++i)
        conns.push_back(std::make_unique<Conn>(port, token.toLatin1(), channel.toLatin1(), &fixed));
    const double start = nowMs();
    // A fetch rate of 0 makes the gap 1e18 ms, so no fetch is ever planned. For example, at 2000
    // sends/s the gap is 0.5 ms, and at 100 fetches/s the first fetch is planned 5 ms in, half a
    // gap off the sends.
    const double sendGap = 1000.0 / rate, fetchGap = fetchRate > 0 ? 1000.0 / fetchRate : 1e18;
    double nextSend = start, nextFetch = start + fetchGap / 2;
    quint64 dispatched = 0;
    QTimer tick;
    tick.setTimerType(Qt::PreciseTimer);
    QEventLoop phase;
    // Every 1 ms tick issues each job whose planned time has passed, stamped with that planned
    // time, so a late tick does not hide delay. One shared counter spreads sends and fetches
    // round-robin over the connections.
    QObject::connect(&tick, &QTimer::timeout, [&] {
        const double now = nowMs();
        const double end = start + seconds * 1000;
        while (nextSend <= now && nextSend < end) {
            conns[dispatched++ % conns.size()]->push({true, nextSend});
            nextSend += sendGap;
        }
        while (nextFetch <= now && nextFetch < end) {
            conns[dispatched++ % conns.size()]->push({false, nextFetch});
            nextFetch += fetchGap;
        }
        // The phase ends when the planned window is over and every connection is idle, or 30 s
        // after the window as a guard.
        if (now >= end && std::all_of(conns.begin(), conns.end(), [](auto &c) { return c->idle(); }))
            phase.quit();
        if (now > end + 30000)
            phase.quit();
    });
    tick.start(1);
    phase.exec();
    tick.stop();
    char title[160];
    std::snprintf(title, sizeof title, "fixed rate: %d sends/s + %d page fetches/s over %d connections for %.0f s",
                  rate, fetchRate, connections, seconds);
    report(title, fixed, seconds);

    // Phase 2: as fast as the service answers (closed loop), sends only.
    Stats flat;
    // New connections that record into flat, so the phase-1 queues play no part in it.
    std::vector<std::unique_ptr<Conn>> conns2;
    for (int i = 0; i < connections; ++i)
        conns2.push_back(std::make_unique<Conn>(port, token.toLatin1(), channel.toLatin1(), &flat));
    const double start2 = nowMs();
    const double end2 = start2 + maxSeconds * 1000;
    QEventLoop phase2;
    int open = connections;
    for (auto &c : conns2) {
        Conn *raw = c.get();
        // After each answer, the connection sends again with its planned time set to now, so
        // latency here is service time only. Past end2, each connection counts itself out, and the
        // last one ends the phase.
        raw->onDone = [&, raw] {
            if (nowMs() < end2)
                raw->push({true, nowMs()});
            else if (--open == 0)
                phase2.quit();
        };
        raw->push({true, nowMs()});
    }
    // A guard that ends phase 2 if answers stop arriving.
    QTimer::singleShot(int(maxSeconds * 1000) + 30000, &phase2, &QEventLoop::quit);
    phase2.exec();
    // Measured to the actual end, so time spent draining after end2 lowers the reported rate.
    const double spent = (nowMs() - start2) / 1000.0;
    std::snprintf(title, sizeof title, "maximum sustained send rate: %d connections, closed loop, %.1f s", connections, spent);
    report(title, flat, spent);
    std::printf("requests: %zu\n", fixed.send.size() + fixed.fetch.size() + flat.send.size());
    return 0;
}
