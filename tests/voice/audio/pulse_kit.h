#pragma once
// A private PulseAudio server for tests: its own runtime and home folders (set in this
// process's environment, so Qt Multimedia and pactl find it and nobody else does), the
// given modules loaded at start, and pactl to change it while a test runs.
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>
#include <QTest>

namespace lumetra::testing {

inline bool pactl(const QStringList &args, QString *out = nullptr)
{
    QProcess p;
    p.start(QStringLiteral("pactl"), args);
    if (!p.waitForFinished(5000) || p.exitStatus() != QProcess::NormalExit || p.exitCode() != 0)
        return false;
    if (out)
        *out = QString::fromUtf8(p.readAllStandardOutput());
    return true;
}

// The index of the loaded module whose arguments contain `needle` ("" when none).
inline QString moduleWith(const QString &needle)
{
    QString out;
    if (!pactl({QStringLiteral("list"), QStringLiteral("short"), QStringLiteral("modules")}, &out))
        return {};
    for (const QString &line : out.split(u'\n')) {
        if (line.contains(needle))
            return line.section(u'\t', 0, 0).trimmed();
    }
    return {};
}

// Loads a module given as one argument string ("module-null-sink sink_name=x ...");
// returns its index ("" on failure).
inline QString loadModule(const QString &module)
{
    QString out;
    QStringList args{QStringLiteral("load-module")};
    args += module.split(u' ', Qt::SkipEmptyParts);
    return pactl(args, &out) ? out.trimmed() : QString();
}

class PulseServer
{
public:
    ~PulseServer() { stop(); }
    QString runtimeDir() const { return m_runtime.path(); }

    // modules: each "module-name arg=value ..." as pulseaudio's -L takes it.
    bool start(const QStringList &modules, QString *error)
    {
        if (!m_runtime.isValid()) {
            *error = QStringLiteral("no runtime folder");
            return false;
        }
        QFile::setPermissions(m_runtime.path(), QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
        qputenv("XDG_RUNTIME_DIR", QFile::encodeName(m_runtime.path()));
        qputenv("HOME", QFile::encodeName(m_runtime.path()));
        qunsetenv("PULSE_SERVER");
        QStringList args{QStringLiteral("-n"), QStringLiteral("--daemonize=no"), QStringLiteral("--exit-idle-time=-1"),
                         QStringLiteral("--use-pid-file=no"), QStringLiteral("-L"),
                         QStringLiteral("module-native-protocol-unix")};
        for (const QString &m : modules)
            args << QStringLiteral("-L") << m;
        m_pulse.setProcessChannelMode(QProcess::MergedChannels);
        m_pulse.setWorkingDirectory(m_runtime.path());
        m_pulse.start(QStringLiteral("pulseaudio"), args);
        if (!m_pulse.waitForStarted(5000)) {
            *error = m_pulse.errorString();
            return false;
        }
        QElapsedTimer t;
        t.start();
        while (t.elapsed() < 10000 && m_pulse.state() == QProcess::Running) {
            if (pactl({QStringLiteral("info")}))
                return true;
            QTest::qWait(100);
        }
        *error = QString::fromUtf8(m_pulse.readAll());
        return false;
    }

    void stop()
    {
        if (m_pulse.state() != QProcess::Running)
            return;
        pactl({QStringLiteral("exit")});
        if (!m_pulse.waitForFinished(3000)) {
            m_pulse.kill();
            m_pulse.waitForFinished(3000);
        }
    }

private:
    QTemporaryDir m_runtime{QDir::tempPath() + QStringLiteral("/lumetra-pulse-XXXXXX")};
    QProcess m_pulse;
};

} // namespace lumetra::testing
