/*
 * Writes a bus configuration into a temporary folder, runs dbus-daemon on it and exports the
 * address the daemon prints, so later D-Bus connections in this process and its children reach
 * only this bus. start() does all of this and returns false if any step fails. The destructor
 * stops the daemon, and the folder with its socket and services goes with the QTemporaryDir.
 */
#pragma once

// Starts a private D-Bus session bus for one test program, with its own folder of
// activatable services (so nothing installed on the machine is visible on it). Call
// before the application object exists.
#include <QDir>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>

class PrivateSessionBus
{
public:
    bool start()
    {
        // The services folder must exist before the configuration names it as the service
        // directory.
        if (!m_dir.isValid() || !QDir().mkpath(servicesDir()))
            return false;
        QFile config(m_dir.filePath(QStringLiteral("bus.conf")));
        if (!config.open(QIODevice::WriteOnly))
            return false;
        // The socket is created inside the temporary folder, service activation looks only in the
        // services folder, and the policy lets any client send, eavesdrop and own any name.
        config.write(QStringLiteral(
            "<!DOCTYPE busconfig PUBLIC \"-//freedesktop//DTD D-Bus Bus Configuration 1.0//EN\"\n"
            " \"http://www.freedesktop.org/standards/dbus/1.0/busconfig.dtd\">\n"
            "<busconfig>\n"
            "  <type>session</type>\n"
            "  <listen>unix:dir=%1</listen>\n"
            "  <servicedir>%2</servicedir>\n"
            "  <policy context=\"default\">\n"
            "    <allow send_destination=\"*\" eavesdrop=\"true\"/>\n"
            "    <allow eavesdrop=\"true\"/>\n"
            "    <allow own=\"*\"/>\n"
            "  </policy>\n"
            "</busconfig>\n").arg(m_dir.path(), servicesDir()).toUtf8());
        config.close();
        // --nofork keeps the daemon a child that QProcess can stop, and --print-address=1 writes
        // the address to standard output.
        m_process.start(QStringLiteral("dbus-daemon"),
                        {QStringLiteral("--config-file=") + config.fileName(),
                         QStringLiteral("--nofork"), QStringLiteral("--print-address=1")});
        if (!m_process.waitForStarted(5000))
            return false;
        QByteArray out;
        // Output can arrive in pieces, so reading continues until one full line has been read; ten
        // silent seconds end the wait.
        while (!out.contains('\n')) {
            if (!m_process.waitForReadyRead(10000))
                return false;
            out += m_process.readAllStandardOutput();
        }
        m_address = QString::fromUtf8(out.trimmed());
        qputenv("DBUS_SESSION_BUS_ADDRESS", m_address.toUtf8());
        return true;
    }

    ~PrivateSessionBus()
    {
        // The daemon gets a polite terminate and three seconds to quit before it is killed.
        if (m_process.state() != QProcess::NotRunning) {
            m_process.terminate();
            if (!m_process.waitForFinished(3000))
                m_process.kill();
            m_process.waitForFinished(3000);
        }
    }

    QString address() const { return m_address; }
    QString servicesDir() const { return m_dir.filePath(QStringLiteral("services")); }

private:
    QTemporaryDir m_dir;
    QProcess m_process;
    QString m_address;
};
