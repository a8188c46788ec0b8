/*
 * Launches the probe program (HOST_PROBE_PATH) as a child process with its own instance name and
 * the offscreen platform, and exchanges newline-ended commands and answers with it. collect()
 * splits standard output into m_lines. waitFor() moves a cursor (m_consumed) forward through those
 * lines, so each answer is taken once and in order. linesStartingWith() rescans every line,
 * consumed or not. Environment changes must come before start() or run().
 */
#pragma once

// Runs host_probe as a real second process and talks to it line by line.
#include <QDeadlineTimer>
#include <QProcess>
#include <QProcessEnvironment>
#include <QStringList>
#include <QTest>
#include <QUuid>

class ProbeProcess
{
public:
    // A new UUID on each call keeps probes that run at the same time from sharing an instance.
    static QString uniqueInstance()
    {
        return QStringLiteral("lumetra-test-") + QUuid::createUuid().toString(QUuid::WithoutBraces);
    }

    // With prefix {"a", "b"}, start() runs "a" with arguments "b", the probe path, then the given
    // arguments.
    explicit ProbeProcess(const QString &instance, const QStringList &prefix = {})
        : m_prefix(prefix)
    {
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert(QStringLiteral("LUMETRA_INSTANCE"), instance);
        env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
        m_process.setProcessEnvironment(env);
    }

    ~ProbeProcess()
    {
        if (m_process.state() != QProcess::NotRunning) {
            m_process.kill();
            m_process.waitForFinished(5000);
        }
    }

    QProcess &process() { return m_process; }

    // A null value removes the variable, while an empty non-null value sets it empty. The change
    // affects only later starts.
    void setEnvironment(const QString &name, const QString &value)
    {
        QProcessEnvironment env = m_process.processEnvironment();
        if (value.isNull())
            env.remove(name);
        else
            env.insert(name, value);
        m_process.setProcessEnvironment(env);
    }

    void start(const QStringList &arguments)
    {
        if (m_prefix.isEmpty()) {
            m_process.start(QStringLiteral(HOST_PROBE_PATH), arguments);
        } else {
            m_process.start(m_prefix.first(),
                            m_prefix.mid(1) + QStringList {QStringLiteral(HOST_PROBE_PATH)} + arguments);
        }
    }

    // Runs to the end (a second start) and returns its exit code, or -1 on a crash or
    // time-out.
    int run(const QStringList &arguments, int timeoutMs = 10000)
    {
        start(arguments);
        // On a time-out the child is left running, and the destructor kills it. Output is
        // collected only after a normal exit.
        if (!m_process.waitForFinished(timeoutMs) || m_process.exitStatus() != QProcess::NormalExit)
            return -1;
        collect();
        return m_process.exitCode();
    }

    void send(const QString &command)
    {
        m_process.write((command + QLatin1Char('\n')).toUtf8());
    }

    // Waits for the next line that starts with prefix; returns it, or a null string.
    QString waitFor(const QString &prefix, int timeoutMs = 10000)
    {
        QDeadlineTimer deadline(timeoutMs);
        for (;;) {
            collect();
            // Non-matching lines before the match are also passed over, so a later waitFor never
            // returns them.
            for (qsizetype i = m_consumed; i < m_lines.size(); ++i) {
                if (m_lines[i].startsWith(prefix)) {
                    m_consumed = i + 1;
                    return m_lines[i];
                }
            }
            if (deadline.hasExpired() || m_process.state() == QProcess::NotRunning)
                return QString();
            // Each wait lasts between 1 and 100 ms, so the deadline and the process state are
            // checked again often.
            m_process.waitForReadyRead(int(qMax<qint64>(1, qMin<qint64>(100, deadline.remainingTime()))));
        }
    }

    QString ask(const QString &command, const QString &answerPrefix)
    {
        send(command);
        return waitFor(answerPrefix);
    }

    // Every line seen so far that starts with prefix.
    QStringList linesStartingWith(const QString &prefix)
    {
        collect();
        QStringList out;
        for (const QString &l : std::as_const(m_lines)) {
            if (l.startsWith(prefix))
                out.append(l);
        }
        return out;
    }

    QString standardError() { return QString::fromUtf8(m_process.readAllStandardError()); }

private:
    void collect()
    {
        // An unfinished last line stays in m_buffer until its newline arrives.
        m_buffer.append(m_process.readAllStandardOutput());
        qsizetype nl;
        while ((nl = m_buffer.indexOf('\n')) >= 0) {
            m_lines.append(QString::fromUtf8(m_buffer.left(nl)));
            m_buffer.remove(0, nl + 1);
        }
    }

    QStringList m_prefix;
    QProcess m_process;
    QByteArray m_buffer;
    QStringList m_lines;
    // Index of the first line that waitFor has not yet passed.
    qsizetype m_consumed = 0;
};
