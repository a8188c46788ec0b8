#pragma once
// The front-end half of self-update: whether this build can update, the silent
// check every 30 minutes (while checkUpdates is on, and at once when it is
// switched on), checks by hand, the current update with its texts, and install.
// An installed release is released and not offered again. One check or
// installation runs at a time; a request that finds one running is
// dropped. Lives as long as the front-end; end() (or destruction) stops the timer
// and releases the held update, and a check answering after that releases what it got.

#include "Host.h"

#include <QObject>
#include <QTimer>

#include <memory>
#include <optional>

namespace lumetra {

class Preferences;

class UpdateController : public QObject
{
    Q_OBJECT
    Q_PROPERTY(bool available READ available NOTIFY availableChanged)
    Q_PROPERTY(bool busy READ busy NOTIFY busyChanged)
    Q_PROPERTY(bool hasUpdate READ hasUpdate NOTIFY currentUpdateChanged)
    Q_PROPERTY(QString version READ version NOTIFY currentUpdateChanged)
    Q_PROPERTY(QString statusText READ statusText NOTIFY statusTextChanged)
    Q_PROPERTY(QString errorText READ errorText NOTIFY errorTextChanged)

public:
    static constexpr int CheckIntervalMs = 1800000;
    static constexpr int CheckTimeoutMs = 10000;

    UpdateController(Host &host, Preferences &preferences, QObject *parent = nullptr);
    ~UpdateController() override;

    // Asks whether the build can update; if so runs the automatic step once and
    // starts the timer. Only with the host.
    void start();
    // The view is gone: no more checks, the current update is released.
    void end();

    bool available() const { return m_available; }
    bool busy() const { return m_busy; }
    bool hasUpdate() const { return m_current.has_value(); }
    QString version() const { return m_current ? m_current->version : QString(); }
    const std::optional<UpdateHandle> &currentUpdate() const { return m_current; }
    QString statusText() const { return m_statusText; }
    QString errorText() const { return m_errorText; }

    // A check by hand ("Проверить").
    Q_INVOKABLE void checkNow() { check(false); }
    // "Обновить" in the notice, "Установить" in the section.
    Q_INVOKABLE void install();

    // Timer period and check time-out; tests shorten them.
    void setCheckInterval(int ms) { m_timer.setInterval(ms); }
    int checkInterval() const { return m_timer.interval(); }
    void setCheckTimeout(int ms) { m_timeoutMs = ms; }
    bool timerRunning() const { return m_timer.isActive(); }

signals:
    void availableChanged();
    void busyChanged();
    void currentUpdateChanged();
    void statusTextChanged();
    void errorTextChanged();

private:
    void automaticStep();
    void check(bool silent);
    void setBusy(bool busy);
    void setStatusText(const QString &text);
    void setErrorText(const QString &text);
    void replaceCurrent(std::optional<UpdateHandle> update);

    // What a reply needs to know after this object may be gone.
    struct Life { bool ended = false; };

    Host &m_host;
    Preferences &m_preferences;
    std::shared_ptr<Life> m_life = std::make_shared<Life>();
    bool m_available = false;
    bool m_busy = false;
    std::optional<UpdateHandle> m_current;
    QString m_installedVersion; // installed from this run: not offered again
    QString m_statusText;
    QString m_errorText;
    QTimer m_timer;
    int m_timeoutMs = CheckTimeoutMs;
};

} // namespace lumetra
