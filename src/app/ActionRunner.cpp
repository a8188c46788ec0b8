/*
 * Each run's context object is a key in a map to its action name. run() creates and records it,
 * bumps the epoch and hands the body a done callback. Finishing, cancel, destruction of the scope
 * and destruction of the runner all end a run by removing that entry. Busy follows the map's
 * emptiness, so busyChanged fires only on the first insert and the last removal.
 */
#include "ActionRunner.h"

#include <QPointer>

namespace lumetra {

ActionRunner::ActionRunner(QObject *parent) : QObject(parent) {}

ActionRunner::~ActionRunner()
{
    // The keys are copied and the map is emptied before deleting, so the destroyed handlers find
    // nothing left to end.
    const QList<QObject *> runs = m_runs.keys();
    m_runs.clear();
    for (QObject *run : runs) {
        run->disconnect(this);
        delete run;
    }
}

bool ActionRunner::run(const QString &name, Body body, After after, QObject *scope)
{
    if (!name.isEmpty() && running(name))
        return false;
    auto *run = new QObject(scope ? scope : this);
    // Taken before the insert so busyChanged fires only on the change from idle to busy.
    const bool wasBusy = busy();
    m_runs.insert(run, name);
    ++m_epoch;
    // A scope that goes takes its runs along: they end without a word.
    connect(run, &QObject::destroyed, this, [this, run] { end(run); });
    setErrorText({});
    if (!wasBusy)
        emit busyChanged();
    body(run, [this, guard = QPointer<QObject>(run), after = std::move(after)](std::optional<Error> failure) {
        // The guard drops a call after the run object is gone (cancel or a destroyed scope), and
        // the map check drops any second call of done.
        if (!guard || !m_runs.contains(guard.data()))
            return;
        QObject *finished = guard.data();
        end(finished);
        // Disconnected before deletion so the destroyed handler does not reach end() again.
        finished->disconnect(this);
        delete finished;
        // end() has already run, so busy is off before the error is set and `after` is called.
        if (failure)
            fail(*failure);
        if (after)
            after(!failure);
    });
    return true;
}

bool ActionRunner::running(const QString &name) const
{
    for (auto it = m_runs.cbegin(); it != m_runs.cend(); ++it)
        if (it.value() == name)
            return true;
    return false;
}

void ActionRunner::cancel(const QString &name)
{
    for (auto it = m_runs.cbegin(); it != m_runs.cend(); ++it) {
        if (it.value() != name)
            continue;
        QObject *run = it.key();
        end(run);
        run->disconnect(this);
        delete run;
        // Only the first match is ended; names are unique except the empty one, which several runs
        // may share.
        return;
    }
}

void ActionRunner::end(QObject *run)
{
    if (!m_runs.remove(run))
        return;
    ++m_epoch;
    if (m_runs.isEmpty())
        emit busyChanged();
}

void ActionRunner::setErrorText(const QString &text)
{
    if (m_errorText == text)
        return;
    m_errorText = text;
    emit errorTextChanged();
}

void ActionRunner::fail(const Error &error)
{
    setErrorText(error.message());
    if (error.isUnauthorized())
        emit sessionExpired();
}

} // namespace lumetra
