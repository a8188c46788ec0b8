#pragma once
// The one way a view runs a user action that talks to the service or the host.
//
// While any action runs the runner is busy; starting one clears the error text; a failure
// sets it, and a 401 also raises sessionExpired. An action has a name, and a second start
// of a name that is still running is refused, so a button, Enter, a shortcut and a menu
// item that all submit the same form send it once however often they fire.
//
// Each run has its own context object, passed to the action's body: requests made for the
// run use it as their context, so cancelling the run (or destroying the scope it was
// started in) drops every answer still on its way. The epoch changes whenever an action
// starts or finishes; a background load that was sent in an older epoch is stale.

#include "client/error.h"

#include <QHash>
#include <QObject>
#include <QString>

#include <functional>
#include <optional>

namespace lumetra {

class ActionRunner : public QObject
{
    Q_OBJECT
    Q_PROPERTY(bool busy READ busy NOTIFY busyChanged)
    Q_PROPERTY(QString errorText READ errorText NOTIFY errorTextChanged)
public:
    // The action's end: the failure, or nothing on success. Only the first call counts.
    using Done = std::function<void(std::optional<Error>)>;
    // The action itself; `run` is the context for its requests.
    using Body = std::function<void(QObject *run, Done done)>;
    // Called after the action ended (busy already off), with whether it worked.
    using After = std::function<void(bool ok)>;

    explicit ActionRunner(QObject *parent = nullptr);
    ~ActionRunner() override;

    // Starts `body` as the action `name`; false, and nothing done, while an action of that
    // name runs. An empty name is never refused. With a `scope`, the run ends silently
    // (no error, no `after`) when the scope is destroyed.
    bool run(const QString &name, Body body, After after = {}, QObject *scope = nullptr);
    bool running(const QString &name) const;
    // Ends the run of `name` at once: its answers are dropped and its `after` is not called.
    void cancel(const QString &name);

    bool busy() const { return !m_runs.isEmpty(); }
    QString errorText() const { return m_errorText; }
    void setErrorText(const QString &text);
    void clearError() { setErrorText({}); }
    // Reports a failure that did not come through a run (a 401 raises sessionExpired).
    void fail(const Error &error);
    quint64 epoch() const { return m_epoch; }

signals:
    void busyChanged();
    void errorTextChanged();
    void sessionExpired();

private:
    void end(QObject *run);

    QHash<QObject *, QString> m_runs;
    QString m_errorText;
    quint64 m_epoch = 0;
};

} // namespace lumetra
