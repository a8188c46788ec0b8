#pragma once

#include "client/secretstore.h"

#include <QPointer>
#include <QThread>
#include <atomic>
#include <deque>
#include <memory>

namespace QKeychain {
class Job;
}

namespace lumetra {

// The thread on which the secret-store jobs of the whole process run. The secret
// service's first answer (loading its library, opening a session) takes tens of
// milliseconds; on this thread it overlaps the window's construction instead of
// following it. One per process, built in main after the application object (the
// jobs need it) and ended before it, and handed to every store: QtKeychain queues all its jobs on the thread that ran the first one,
// so they must all run here. Jobs outlive the store that asked; when the thread
// itself ends it first lets the jobs in flight finish, for up to `drainMs`.
class KeychainJobThread : public QObject
{
    Q_OBJECT
public:
    explicit KeychainJobThread(QObject *parent = nullptr);
    ~KeychainJobThread() override;

    // Runs `job` on the thread; it calls the function it is given once its job has
    // ended (from the thread), which counts the job as no longer in flight.
    void run(std::function<void(std::function<void()> ended)> job);

    void setDrainTimeout(int milliseconds) { m_drainMs = milliseconds; }

private:
    QThread m_thread;
    QObject *m_worker = nullptr; // lives on m_thread
    std::shared_ptr<std::atomic<int>> m_inFlight = std::make_shared<std::atomic<int>>(0);
    int m_drainMs = 2000;
};

// The refresh token in the operating system's secret store (Secret Service on Linux),
// through QtKeychain, under the key lumetra.session.v1.
//
// The jobs run on the process's KeychainJobThread; answers come back on the store's
// own thread, never inside the call that asked, and not at all once the store is gone.
//
// Jobs run one at a time, in the order asked. A read that is not answered within the
// time-out counts as a failed store and answers "no token" (a locked keyring must not hang
// the start). A job that overruns its time-out still holds the queue until it ends, so a
// late write can never land after a later removal; writes and removals waiting behind it
// collapse into the newest one.
class KeychainSecretStore : public QObject, public SecretStore
{
    Q_OBJECT
public:
    // `service` names the entry's owner in the secret store: the application id
    // (LUMETRA_APP_ID) in the program, a name of its own in each test.
    KeychainSecretStore(const QString &service, KeychainJobThread &jobs, QObject *parent = nullptr);
    ~KeychainSecretStore() override;

    void setTimeout(int milliseconds) { m_timeoutMs = milliseconds; }
    int timeout() const { return m_timeoutMs; }

    // Starts reading the stored token before anyone asks, so that the first
    // readToken() gets its answer sooner. Does nothing before the application
    // object exists or once other jobs were asked for; a change made before the
    // first read drops it.
    void readAhead();

    void readToken(const QObject *context, std::function<void(const QString &)> done) override;
    void writeToken(const QString &token) override;
    void removeToken() override;

private:
    struct Operation;
    void enqueueChange(std::shared_ptr<Operation> op);
    void startNext();
    void jobFinished(const QString &token);
    static void answer(Operation &op, const QString &token);

    QString m_service;
    KeychainJobThread &m_jobs;
    int m_timeoutMs = 5000;
    std::deque<std::shared_ptr<Operation>> m_queue;
    std::shared_ptr<Operation> m_running;
    std::shared_ptr<Operation> m_readAhead;
};

} // namespace lumetra
