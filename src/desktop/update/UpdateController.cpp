/*
 * Drives self-update through the host. start asks whether the build can update, and only a yes
 * enables checks, runs one at once and starts the timer. Timer ticks, like changes to the
 * checkUpdates preference, run a silent check only while that preference is on. A check's answer
 * becomes the current update through replaceCurrent, which releases the handle it replaces.
 * install downloads the current update and remembers its version, so a later check offering that
 * version releases it instead. The shared Life flag, set by end(), makes late replies do nothing
 * but release what they received.
 */
#include "UpdateController.h"

#include "Preferences.h"

#include <QPointer>

namespace lumetra {

namespace {
QString availableText(const QString &version) { return QStringLiteral("Доступна версия ") + version; }
} // namespace

UpdateController::UpdateController(Host &host, Preferences &preferences, QObject *parent)
    : QObject(parent)
    , m_host(host)
    , m_preferences(preferences)
{
    m_timer.setInterval(CheckIntervalMs);
    connect(&m_timer, &QTimer::timeout, this, &UpdateController::automaticStep);
    // A preference change before start() has found the updater reaches check, which returns at
    // once because m_available is still false.
    connect(&m_preferences, &Preferences::checkUpdatesChanged, this, &UpdateController::automaticStep);
}

UpdateController::~UpdateController()
{
    end();
}

void UpdateController::start()
{
    if (!m_host.present() || m_life->ended)
        return;
    m_host.updaterAvailable(guardedReply<bool>(this, [this](const HostResult<bool> &r) {
        if (m_life->ended || !r.ok() || !r.value())
            return;
        m_available = true;
        emit availableChanged();
        automaticStep();
        m_timer.start();
    }));
}

void UpdateController::end()
{
    if (m_life->ended)
        return;
    m_life->ended = true;
    m_timer.stop();
    if (m_current)
        m_host.releaseResource(m_current->rid, [](const HostResult<> &) {});
    m_current.reset();
}

void UpdateController::automaticStep()
{
    if (m_preferences.checkUpdates())
        check(true);
}

void UpdateController::check(bool silent)
{
    if (!m_available || m_busy || m_life->ended)
        return;
    setBusy(true);
    // A silent check leaves the texts alone while it runs and when it fails, but still writes them
    // on success.
    if (!silent) {
        setStatusText(QStringLiteral("Проверка обновлений…"));
        setErrorText(QString());
    }
    QPointer<Host> host(&m_host);
    QPointer<UpdateController> self(this);
    // The callback captures the shared Life and QPointers rather than relying on this. That lets
    // it tell whether the controller was ended or destroyed, and whether the host still exists.
    m_host.checkForUpdate(m_timeoutMs, [life = m_life, host, self, silent](const HostResult<std::optional<UpdateHandle>> &r) {
        if (life->ended || !self) {
            // Nobody will show or release it any more.
            if (r.ok() && r.value() && host)
                host->releaseResource(r.value()->rid, [](const HostResult<> &) {});
            return;
        }
        if (r.ok()) {
            std::optional<UpdateHandle> offered = r.value();
            // The release installed from this run is not offered again.
            const bool installed = offered && offered->version == self->m_installedVersion;
            if (installed) {
                if (host)
                    host->releaseResource(offered->rid, [](const HostResult<> &) {});
                offered.reset();
            }
            self->replaceCurrent(offered);
            self->setErrorText(QString());
            self->setStatusText(offered    ? availableText(offered->version)
                                : installed ? QStringLiteral("Обновление установлено.")
                                            : QStringLiteral("Установлена актуальная версия."));
        } else if (!silent) {
            self->setStatusText(QString());
            self->setErrorText(r.error());
        }
        self->setBusy(false);
    });
}

void UpdateController::install()
{
    if (!m_current || m_busy || m_life->ended)
        return;
    setBusy(true);
    setErrorText(QString());
    setStatusText(QStringLiteral("Загрузка и проверка подписи…"));
    // The version is copied because end() may reset m_current before the reply arrives.
    const QString version = m_current->version;
    m_host.downloadAndInstallUpdate(m_current->rid, {}, guardedReply<>(this, [this, version](const HostResult<> &r) {
        if (m_life->ended)
            return;
        if (r.ok()) {
            m_installedVersion = version;
            replaceCurrent(std::nullopt);
            setStatusText(QStringLiteral("Обновление установлено."));
        } else {
            // On failure the current update is kept, so install can be tried again.
            setStatusText(availableText(version));
            setErrorText(r.error());
        }
        setBusy(false);
    }));
}

void UpdateController::replaceCurrent(std::optional<UpdateHandle> update)
{
    // The replaced handle is released first, even when the new one carries the same version.
    if (m_current)
        m_host.releaseResource(m_current->rid, [](const HostResult<> &) {});
    m_current = std::move(update);
    emit currentUpdateChanged();
}

void UpdateController::setBusy(bool busy)
{
    if (m_busy == busy)
        return;
    m_busy = busy;
    emit busyChanged();
}

void UpdateController::setStatusText(const QString &text)
{
    if (m_statusText == text)
        return;
    m_statusText = text;
    emit statusTextChanged();
}

void UpdateController::setErrorText(const QString &text)
{
    if (m_errorText == text)
        return;
    m_errorText = text;
    emit errorTextChanged();
}

} // namespace lumetra
