/*
 * Finds, downloads, verifies and starts update packages. check fetches the manifest and stores an
 * offered release under a numeric rid; downloadAndInstall looks that rid up, downloads the package
 * into memory, and install checks its minisign signature before writing it into a fresh work
 * folder and handing it to an InstallerRunner. ProcessInstallerRunner waits for the installer as a
 * child process; DetachedInstallerRunner starts it through a shell wrapper that outlives this
 * program and can start the old version again. Early failures go through later, so replies always
 * arrive after the call has returned; release forgets an rid.
 */
#include "Updater.h"

#include "BuildInfo.h"

#include <QDir>
#include <QFile>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <QPointer>
#include <QProcess>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QTimer>

namespace lumetra {

namespace {

// Manifest bodies larger than 1 MiB (1048576 bytes) are aborted while downloading.
constexpr qint64 ManifestLimit = 1024 * 1024;

QString httpFailure(QNetworkReply *reply)
{
    const int status = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt();
    // Status 0 means no HTTP response arrived at all, for example a connection or TLS failure, so
    // the network error text is shown instead.
    if (status != 0)
        return QStringLiteral("Сервер обновлений ответил ошибкой %1.").arg(status);
    return QStringLiteral("Сервер обновлений недоступен: %1").arg(reply->errorString());
}

QNetworkRequest plainRequest(const QUrl &url)
{
    QNetworkRequest request(url);
    // Always asks the network and never stores the answer, so a stale manifest or package cannot
    // come from a cache.
    request.setAttribute(QNetworkRequest::CacheLoadControlAttribute, QNetworkRequest::AlwaysNetwork);
    request.setAttribute(QNetworkRequest::CacheSaveControlAttribute, false);
    // Redirects are followed, but never from https to plain http.
    request.setAttribute(QNetworkRequest::RedirectPolicyAttribute, QNetworkRequest::NoLessSafeRedirectPolicy);
    return request;
}

} // namespace

bool isAllowedUpdateUrl(const QUrl &url)
{
    if (!url.isValid() || url.host().isEmpty())
        return false;
    if (url.scheme() == QLatin1String("https"))
        return true;
    const QString host = url.host();
    return url.scheme() == QLatin1String("http")
        && (host == QLatin1String("127.0.0.1") || host == QLatin1String("localhost") || host == QLatin1String("::1"));
}

QUrl UpdaterConfig::endpointFor(const QString &serviceBaseUrl, const QString &os)
{
    QUrl url(serviceBaseUrl);
    url.setPath(QStringLiteral("/updates/%1/latest.json").arg(os));
    url.setQuery(QString());
    url.setFragment(QString());
    return url;
}

UpdaterConfig UpdaterConfig::fromBuild(const QString &serviceBaseUrl)
{
    UpdaterConfig config;
    config.publicKey = QByteArray(BuildInfo::updatePublicKey());
    const QString endpoint = QString::fromUtf8(BuildInfo::updateEndpoint());
    // An endpoint fixed at build time wins over one derived from the service address.
    config.endpoint = endpoint.isEmpty() ? endpointFor(serviceBaseUrl, config.target.os) : QUrl(endpoint);
    config.currentVersion = QString::fromLatin1(BuildInfo::version());
    // Not the temp folder: it is often mounted without the right to run programs.
    const QString cache = QStandardPaths::writableLocation(QStandardPaths::CacheLocation);
    // Without a cache folder workDir stays empty and install falls back to the temp folder.
    if (!cache.isEmpty())
        config.workDir = cache + QStringLiteral("/updates");
    return config;
}

void ProcessInstallerRunner::run(const QString &path, std::function<void(const QString &)> done)
{
    // The process has no parent; it deletes itself with deleteLater after a failed start or once
    // it has finished.
    auto *process = new QProcess;
    process->setProgram(path);
    // The installer's output goes straight to this program's stdout and stderr.
    process->setProcessChannelMode(QProcess::ForwardedChannels);
    QObject::connect(process, &QProcess::errorOccurred, process, [process, done](QProcess::ProcessError e) {
        // Only a failed start is reported here, since the process then never emits finished; other
        // errors are left to the finished handler.
        if (e != QProcess::FailedToStart)
            return;
        done(QStringLiteral("Не удалось запустить программу установки: %1").arg(process->errorString()));
        process->deleteLater();
    });
    QObject::connect(process, &QProcess::finished, process, [process, done](int code, QProcess::ExitStatus status) {
        // A crash reports an interruption, a non-zero exit code reports that code, and a clean
        // exit reports success with an empty string.
        if (status != QProcess::NormalExit)
            done(QStringLiteral("Программа установки прервалась."));
        else if (code != 0)
            done(QStringLiteral("Программа установки завершилась с ошибкой (код %1).").arg(code));
        else
            done(QString());
        process->deleteLater();
    });
    process->start();
}

namespace {

// Runs the package ("$@"); unless it installed (0) or started the old version
// again itself (3), starts the old version once its process has ended.
constexpr const char *kInstallerWrapper = R"(
"$@"
code=$?
case $code in 0|3) exit "$code" ;; esac
[ -n "$LUMETRA_RESTART" ] || exit "$code"
echo "lumetra-update: the package ended with status $code; starting this version again"
i=0
while [ "$LUMETRA_UPDATE_PID" -gt 0 ] && kill -0 "$LUMETRA_UPDATE_PID" 2>/dev/null; do
  i=$((i + 1)); [ $i -le 600 ] || exit "$code"; sleep 0.1
done
eval "exec setsid $LUMETRA_RESTART" </dev/null >/dev/null 2>&1
)";

QString shellQuoted(const QStringList &words)
{
    QStringList quoted;
    // Wraps each word in single quotes and turns each ' into '\'' (close, escaped quote, reopen),
    // so after eval every input stays one word. Example: it's becomes 'it'\''s'.
    for (QString word : words)
        quoted << QLatin1Char('\'') + word.replace(QLatin1Char('\''), QLatin1String("'\\''")) + QLatin1Char('\'');
    return quoted.join(QLatin1Char(' '));
}

} // namespace

DetachedInstallerRunner::DetachedInstallerRunner(std::function<InstallerStart()> start, std::function<void()> started)
    : m_start(std::move(start))
    , m_started(std::move(started))
{
}

InstallerStart DetachedInstallerRunner::updateStart(qint64 pid, bool hidden, const QString &serviceUrl,
                                                    const QString &program)
{
    // Example: pid 42, hidden, service address U give the installer -- --passive --update 42
    // --background --service-url U, and the restart command program --background --service-url U.
    QStringList again;
    if (hidden)
        again << QStringLiteral("--background");
    if (!serviceUrl.isEmpty())
        again << QStringLiteral("--service-url") << serviceUrl;
    InstallerStart start;
    // "--" ends the self-extractor's own options; the rest go to the installer.
    start.arguments = QStringList{QStringLiteral("--"), QStringLiteral("--passive"), QStringLiteral("--update"),
                                  QString::number(pid)}
        + again;
    start.pid = pid;
    start.restart = QStringList{program} + again;
    return start;
}

void DetachedInstallerRunner::run(const QString &path, std::function<void(const QString &)> done)
{
    // Without a start callback the default InstallerStart is used.
    const InstallerStart start = m_start ? m_start() : InstallerStart{};
    QProcess process;
    process.setProgram(QStringLiteral("/bin/sh"));
    // With sh -c, the word after the script becomes $0 and the rest $1 onward, so "$@" in the
    // wrapper runs the package with start.arguments.
    process.setArguments(QStringList{QStringLiteral("-c"), QString::fromLatin1(kInstallerWrapper),
                                     QStringLiteral("lumetra-update"), path}
                         + start.arguments);
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    // The wrapper waits for this pid, at most 600 × 0.1 s = 60 s, before restarting; an empty
    // restart list gives an empty LUMETRA_RESTART, which ends the wrapper without a restart.
    env.insert(QStringLiteral("LUMETRA_UPDATE_PID"), QString::number(start.pid));
    env.insert(QStringLiteral("LUMETRA_RESTART"), shellQuoted(start.restart));
    process.setProcessEnvironment(env);
    // Input comes from the null device and output is appended to a .log file beside the package,
    // since the detached shell has no console to share.
    process.setStandardInputFile(QProcess::nullDevice());
    const QString log = path + QStringLiteral(".log");
    process.setStandardOutputFile(log, QIODevice::Append);
    process.setStandardErrorFile(log, QIODevice::Append);
    // startDetached tells only whether the shell started; the installer's outcome is never
    // reported, so done gets success at once and m_started runs after it.
    if (!process.startDetached()) {
        done(QStringLiteral("Не удалось запустить программу установки."));
        return;
    }
    done(QString());
    if (m_started)
        m_started();
}

Updater::Updater(UpdaterConfig config, std::unique_ptr<InstallerRunner> runner, QObject *parent)
    : QObject(parent)
    , m_config(std::move(config))
    , m_runner(std::move(runner))
    , m_network(new QNetworkAccessManager(this))
{
    // No cache object at all, on top of the per-request cache attributes.
    m_network->setCache(nullptr);
    m_key = minisign::parsePublicKey(m_config.publicKey);
    // The first problem found decides the message: no key, a broken key, then an endpoint that
    // isEllowed refuses.
    if (m_config.publicKey.isEmpty())
        m_configError = QStringLiteral("Обновления в этой сборке не настроены.");
    else if (!m_key)
        m_configError = QStringLiteral("Ключ проверки обновлений в этой сборке повреждён.");
    else if (!isAllowedUpdateUrl(m_config.endpoint))
        m_configError = QStringLiteral("Адрес обновлений должен использовать HTTPS.");
}

Updater::~Updater() = default;

template <typename T>
void Updater::later(HostReply<T> reply, HostResult<T> result)
{
    // The queued call runs after the caller has returned, on this object's thread, and is dropped
    // if the Updater is destroyed first.
    QMetaObject::invokeMethod(this, [reply = std::move(reply), result = std::move(result)] {
        if (reply)
            reply(result);
    }, Qt::QueuedConnection);
}

void Updater::check(int timeoutMs, HostReply<std::optional<UpdateHandle>> reply)
{
    using R = HostResult<std::optional<UpdateHandle>>;
    if (!configured())
        return later(std::move(reply), R::failure(m_configError));

    QNetworkReply *net = m_network->get(plainRequest(m_config.endpoint));
    // The timer is a child of the reply and dies with it; on timeout it sets the shared flag and
    // aborts, so finished reports a timeout rather than a cancel.
    auto *timer = new QTimer(net);
    timer->setSingleShot(true);
    auto timedOut = std::make_shared<bool>(false);
    connect(timer, &QTimer::timeout, net, [net, timedOut] {
        *timedOut = true;
        net->abort();
    });
    timer->start(timeoutMs);
    // Exceeding the limit aborts too; both aborts end as OperationCanceledError, told apart by the
    // timedOut flag.
    connect(net, &QNetworkReply::downloadProgress, net, [net](qint64 received, qint64) {
        if (received > ManifestLimit)
            net->abort();
    });
    connect(net, &QNetworkReply::finished, this, [this, net, timedOut, timeoutMs, reply = std::move(reply)] {
        net->deleteLater();
        if (*timedOut) {
            // Example: a timeoutMs of 2500 shows as 2.5.
            reply(R::failure(QStringLiteral("Сервер обновлений не ответил за %1 с.")
                                 .arg(QString::number(timeoutMs / 1000.0))));
            return;
        }
        const int status = net->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt();
        // Status 204 without an error means there is nothing newer.
        if (net->error() == QNetworkReply::NoError && status == 204) {
            reply(R::success(std::nullopt)); // the endpoint's way of saying "nothing newer"
            return;
        }
        if (net->error() != QNetworkReply::NoError) {
            reply(R::failure(net->error() == QNetworkReply::OperationCanceledError
                                 ? QStringLiteral("Сведения об обновлении слишком велики.")
                                 : httpFailure(net)));
            return;
        }
        const ManifestAnswer answer = readManifest(net->readAll(), m_config.target, m_config.currentVersion);
        if (!answer.error.isEmpty()) {
            reply(R::failure(answer.error));
            return;
        }
        if (!answer.release) {
            reply(R::success(std::nullopt));
            return;
        }
        OfferedRelease release = *answer.release;
        // A relative package address is read against the manifest's own.
        release.url = m_config.endpoint.resolved(QUrl(release.url)).toString();
        // Each offer gets a fresh rid, kept until release removes it, so the same rid can be
        // installed more than once.
        const quint64 rid = m_nextRid++;
        m_handles.insert(rid, release);
        UpdateHandle handle;
        handle.rid = rid;
        handle.currentVersion = m_config.currentVersion;
        handle.version = release.version;
        handle.date = release.date;
        handle.body = release.notes;
        handle.rawJson = release.manifest;
        reply(R::success(handle));
    });
}

void Updater::downloadAndInstall(quint64 rid, UpdateProgressHandler progress, HostReply<> reply)
{
    const auto it = m_handles.constFind(rid);
    if (it == m_handles.constEnd())
        return later(std::move(reply), HostResult<>::failure(QStringLiteral("Это обновление больше не доступно.")));
    const OfferedRelease release = *it;
    const QUrl url(release.url);
    // The resolved package address is checked again, since the manifest may point to plain http.
    if (!isAllowedUpdateUrl(url))
        return later(std::move(reply),
                     HostResult<>::failure(QStringLiteral("Адрес пакета обновления должен использовать HTTPS.")));

    QNetworkReply *net = m_network->get(plainRequest(url));
    auto started = std::make_shared<bool>(false);
    // Started is sent once, before the first chunk or at finish, with the Content-Length or -1
    // when there is none.
    auto startOnce = [net, progress, started] {
        if (*started || !progress)
            return;
        *started = true;
        const QVariant length = net->header(QNetworkRequest::ContentLengthHeader);
        UpdateProgress p;
        p.kind = UpdateProgress::Kind::Started;
        p.contentLength = length.isValid() ? length.toLongLong() : -1;
        progress(p);
    };
    auto buffer = std::make_shared<QByteArray>();
    connect(net, &QNetworkReply::readyRead, net, [net, progress, buffer, startOnce] {
        // Bodies of non-2xx answers, such as error pages, are neither buffered nor reported as
        // progress.
        if (net->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt() / 100 != 2)
            return;
        startOnce();
        const QByteArray chunk = net->readAll();
        buffer->append(chunk);
        if (progress) {
            UpdateProgress p;
            p.kind = UpdateProgress::Kind::Progress;
            p.chunkLength = chunk.size();
            progress(p);
        }
    });
    connect(net, &QNetworkReply::finished, this, [this, net, release, progress, buffer, startOnce, reply = std::move(reply)] {
        net->deleteLater();
        // Error statuses and aborts end here with the HTTP status or the network error text.
        if (net->error() != QNetworkReply::NoError) {
            reply(HostResult<>::failure(QStringLiteral("Не удалось загрузить обновление: %1").arg(httpFailure(net))));
            return;
        }
        startOnce();
        // Data still unread after the last readyRead is appended here.
        buffer->append(net->readAll());
        if (progress) {
            UpdateProgress p;
            p.kind = UpdateProgress::Kind::Finished;
            progress(p);
        }
        // The whole package stays in memory until install writes it out.
        install(release, *buffer, reply);
    });
}

void Updater::install(const OfferedRelease &release, const QByteArray &package, HostReply<> reply)
{
    // Nothing is written out as a program before the signature holds.
    const QString problem = minisign::verify(*m_key, package, release.signature);
    // On a failed check the verifier's message is returned and nothing is written.
    if (!problem.isEmpty()) {
        reply(HostResult<>::failure(problem));
        return;
    }
    const QString base = m_config.workDir.isEmpty() ? QDir::tempPath() : m_config.workDir;
    // The mkpath result is not checked; a failure shows up when the temporary folder cannot be
    // created.
    QDir().mkpath(base);
    if (m_runner->outlivesProgram()) {
        // Packages left by earlier updates: their installers have long ended.
        const QDir work(base);
        for (const QString &old : work.entryList({QStringLiteral("lumetra-update-*")}, QDir::Dirs | QDir::NoDotAndDotDot))
            QDir(work.filePath(old)).removeRecursively();
    }
    auto dir = std::make_shared<QTemporaryDir>(QDir(base).filePath(QStringLiteral("lumetra-update-XXXXXX")));
    // When the installer outlives the program, the folder stays after the last pointer goes and is
    // removed by the cleanup above on the next update; otherwise it goes with the last copy of
    // dir, held by the done callback.
    dir->setAutoRemove(!m_runner->outlivesProgram());
    if (!dir->isValid()) {
        reply(HostResult<>::failure(QStringLiteral("Не удалось сохранить обновление: %1").arg(dir->errorString())));
        return;
    }
    QFile file(dir->filePath(QStringLiteral("lumetra-%1-installer").arg(release.version)));
    // A short write or failed flush is reported with the file's error text.
    if (!file.open(QIODevice::WriteOnly) || file.write(package) != package.size() || !file.flush()) {
        reply(HostResult<>::failure(QStringLiteral("Не удалось сохранить обновление: %1").arg(file.errorString())));
        return;
    }
    file.close();
    // Read, write and execute for the owner only, so the runner can start the file directly as a
    // program.
    file.setPermissions(QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
    // The callback holds dir, keeping the folder alive until the runner drops it; guard stops the
    // reply once the Updater is gone.
    m_runner->run(file.fileName(), [dir, reply, guard = QPointer<Updater>(this)](const QString &error) {
        // The folder and its package go once the installer has ended.
        if (!guard)
            return;
        reply(error.isEmpty() ? HostResult<>::success() : HostResult<>::failure(error));
    });
}

void Updater::release(quint64 rid, HostReply<> reply)
{
    // An unknown or already released rid is an error.
    if (!m_handles.remove(rid))
        return later(std::move(reply), HostResult<>::failure(QStringLiteral("Неизвестный ресурс %1.").arg(rid)));
    later(std::move(reply), HostResult<>::success());
}

} // namespace lumetra
