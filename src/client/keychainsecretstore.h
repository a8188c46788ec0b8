#pragma once

#include "client/secretstore.h"

#include <QPointer>
#include <deque>
#include <memory>

namespace QKeychain {
class Job;
}

namespace lumetra {

// The refresh token in the operating system's secret store (Secret Service on Linux),
// through QtKeychain, under the key lumetra.session.v1.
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
    explicit KeychainSecretStore(const QString &service, QObject *parent = nullptr);
    ~KeychainSecretStore() override;

    void setTimeout(int milliseconds) { m_timeoutMs = milliseconds; }
    int timeout() const { return m_timeoutMs; }

    void readToken(const QObject *context, std::function<void(const QString &)> done) override;
    void writeToken(const QString &token) override;
    void removeToken() override;

private:
    struct Operation;
    void enqueueChange(std::shared_ptr<Operation> op);
    void startNext();
    void jobFinished(QKeychain::Job *job);
    static void answer(Operation &op, const QString &token);

    QString m_service;
    int m_timeoutMs = 5000;
    std::deque<std::shared_ptr<Operation>> m_queue;
    std::shared_ptr<Operation> m_running;
};

} // namespace lumetra
