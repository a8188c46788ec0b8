/*
 * Starts the reference service as a child process on a loopback port, with its database in a
 * temporary directory, and waits for the first line it prints to learn the bound address. The API
 * base URL comes from that line, so an empty base URL means the start failed and the reason is
 * kept in m_failure. admin runs the same program as a separate process against the same database
 * file, so it can change data the running service serves. stop terminates the process and kills it
 * if it does not finish in time; the destructor calls it.
 */
#include "ReferenceService.h"

#include <QElapsedTimer>
#include <QRegularExpression>

namespace lumetra::test {

QString ReferenceService::program()
{
    // A non-empty LUMETRA_TEST_SERVICE variable overrides the program path built in at compile
    // time.
    const QByteArray fromEnv = qgetenv("LUMETRA_TEST_SERVICE");
    return fromEnv.isEmpty() ? QStringLiteral(LUMETRA_SERVICE_PROGRAM) : QString::fromLocal8Bit(fromEnv);
}

ReferenceService::ReferenceService(const QStringList &extra)
{
    m_process = std::make_unique<QProcess>();
    m_process->setProcessChannelMode(QProcess::SeparateChannels);
    // Port 0 asks the system for a free port, so the real address is known only from the service's
    // output; the caller's extra options follow the fixed ones.
    m_process->start(program(), QStringList{QStringLiteral("serve"), QStringLiteral("--listen"),
                                            QStringLiteral("127.0.0.1:0"), QStringLiteral("--db"),
                                            m_dir.filePath(QStringLiteral("service.db")),
                                            QStringLiteral("--no-rate-limit"), QStringLiteral("--fast-password-hash")}
                                    + extra);
    QElapsedTimer clock;
    clock.start();
    QByteArray line;
    // Reads only the first complete line, polling in 200 ms slices for at most 15 s, and gives up
    // early if the process has already exited.
    while (clock.elapsed() < 15000 && m_process->state() != QProcess::NotRunning) {
        if (m_process->canReadLine() || m_process->waitForReadyRead(200)) {
            if (m_process->canReadLine()) {
                line = m_process->readLine().trimmed();
                break;
            }
        }
    }
    static const QRegularExpression listening(QStringLiteral("^listening on (http://127\\.0\\.0\\.1:\\d+)$"));
    const auto match = listening.match(QString::fromUtf8(line));
    // On failure the base URL stays empty, so isRunning reports false, and the message carries the
    // line read plus whatever the process wrote to stderr.
    if (!match.hasMatch()) {
        m_failure = QStringLiteral("no \"listening on\" line from %1: %2 %3")
                        .arg(program(), QString::fromUtf8(line), QString::fromUtf8(m_process->readAllStandardError()));
        stop();
        return;
    }
    m_baseUrl = match.captured(1) + QStringLiteral("/api/v1");
}

ReferenceService::~ReferenceService()
{
    stop();
}

void ReferenceService::stop()
{
    // A graceful terminate gets 5 s; only then is the process killed, with a further 2 s wait.
    if (m_process && m_process->state() != QProcess::NotRunning) {
        m_process->terminate();
        if (!m_process->waitForFinished(5000)) {
            m_process->kill();
            m_process->waitForFinished(2000);
        }
    }
}

bool ReferenceService::admin(const QStringList &args) const
{
    QProcess p;
    p.start(program(), QStringList{QStringLiteral("admin"), QStringLiteral("--db"),
                                   m_dir.filePath(QStringLiteral("service.db"))}
                           + args);
    // True only when the command finishes within 10 s, exits normally and returns exit code 0; a
    // crash or timeout counts as failure.
    return p.waitForFinished(10000) && p.exitStatus() == QProcess::NormalExit && p.exitCode() == 0;
}

} // namespace lumetra::test
