#pragma once
// The host's updater: fetches the release manifest from the update endpoint,
// offers a newer release for this system as a numbered handle, downloads its
// package, checks the package's minisign signature against the public key built
// into the program, and only then runs the installer. A package whose signature
// does not verify is never written out as a program and never run.
//
// Plug-in for the host: updaterAvailable() answers configured(); the three update
// operations forward to check(), downloadAndInstall() and release().

#include "Host.h"
#include "Minisign.h"
#include "ReleaseManifest.h"

#include <QHash>
#include <QObject>
#include <QUrl>

#include <functional>
#include <memory>

class QNetworkAccessManager;

namespace lumetra {

// Runs a verified installer package. `done` gets an empty text on success.
class InstallerRunner
{
public:
    virtual ~InstallerRunner() = default;
    virtual void run(const QString &path, std::function<void(const QString &error)> done) = 0;
    // The package is still read after `done`, by an installer that outlives this
    // program: the updater leaves it in place (the next update clears it).
    virtual bool outlivesProgram() const { return false; }
};

// What the detached runner needs at the moment the package starts.
struct InstallerStart
{
    QStringList arguments; // the package's
    qint64 pid = 0;        // the process that is updated (it ends once the package runs)
    QStringList restart;   // starts that version again: program and arguments
};

// The installed program's runner: starts the package on its own (detached, in its
// own session, output to <package>.log); `done` gets an empty text once it runs,
// then `started` is called (the program ends, so that the installer can replace
// it). The package's installer starts the old version again itself when it fails
// (status 3); when the package fails otherwise (it could not even unpack), the
// runner's small shell wrapper starts `restart` once the old process has ended.
class DetachedInstallerRunner final : public InstallerRunner
{
public:
    DetachedInstallerRunner(std::function<InstallerStart()> start, std::function<void()> started);
    void run(const QString &path, std::function<void(const QString &error)> done) override;
    bool outlivesProgram() const override { return true; }

    // An update of the process `pid`, run as `program`: passive mode, hidden again
    // when `hidden`, against `serviceUrl` when not empty.
    static InstallerStart updateStart(qint64 pid, bool hidden, const QString &serviceUrl, const QString &program);

private:
    std::function<InstallerStart()> m_start;
    std::function<void()> m_started;
};

// Runs the package as a program of the current user (no elevation) and waits for
// it to end; exit status 0 is success. (Tests; a development build.)
class ProcessInstallerRunner final : public InstallerRunner
{
public:
    void run(const QString &path, std::function<void(const QString &error)> done) override;
};

struct UpdaterConfig
{
    // The manifest's address: https, or http on the loopback host only.
    QUrl endpoint;
    // The update-signing public key (see Minisign.h for the accepted forms).
    QByteArray publicKey;
    QString currentVersion;
    UpdateTarget target = UpdateTarget::current();
    // Where packages are written before they run (fromBuild: the user's cache
    // folder); the system's temp folder if empty.
    QString workDir;

    // The endpoint for a service base URL: "/updates/<os>/latest.json" on its host.
    static QUrl endpointFor(const QString &serviceBaseUrl, const QString &os);
    // This build's settings: LUMETRA_UPDATE_PUBLIC_KEY (empty: no updater) and
    // LUMETRA_UPDATE_ENDPOINT (empty: the endpoint on the service's host).
    static UpdaterConfig fromBuild(const QString &serviceBaseUrl);
};

class Updater : public QObject
{
    Q_OBJECT
public:
    Updater(UpdaterConfig config, std::unique_ptr<InstallerRunner> runner, QObject *parent = nullptr);
    ~Updater() override;

    // The build holds a usable updater configuration (endpoint and public key).
    bool configured() const { return m_configError.isEmpty(); }
    // Why not, when it is not.
    QString configError() const { return m_configError; }

    void check(int timeoutMs, HostReply<std::optional<UpdateHandle>> reply);
    void downloadAndInstall(quint64 rid, UpdateProgressHandler progress, HostReply<> reply);
    void release(quint64 rid, HostReply<> reply);

    // Handles that have not been released.
    QList<quint64> heldHandles() const { return m_handles.keys(); }

private:
    template <typename T>
    void later(HostReply<T> reply, HostResult<T> result);
    void install(const OfferedRelease &release, const QByteArray &package, HostReply<> reply);

    UpdaterConfig m_config;
    std::unique_ptr<InstallerRunner> m_runner;
    std::optional<minisign::PublicKey> m_key;
    QString m_configError;
    QNetworkAccessManager *m_network;
    QHash<quint64, OfferedRelease> m_handles;
    quint64 m_nextRid = 1;
};

// Whether an address may be used for updates: https anywhere, http only on
// 127.0.0.1, localhost and [::1].
bool isAllowedUpdateUrl(const QUrl &url);

} // namespace lumetra
