#include "client/keychainsecretstore.h"

#include <QTimer>
#include <qt6keychain/keychain.h>

namespace lumetra {

struct KeychainSecretStore::Operation
{
    enum class Kind { Read, Write, Remove };
    Kind kind = Kind::Read;
    QString token;
    // Reads only: who asked, and whether the answer was already given (time-out).
    QPointer<const QObject> context;
    bool hasContext = false;
    std::function<void(const QString &)> done;
    bool answered = false;
};

KeychainSecretStore::KeychainSecretStore(const QString &service, QObject *parent)
    : QObject(parent), m_service(service)
{
}

// A running job is not owned by the store: it ends (and deletes itself) on its own even
// when the store goes first, and its answer then reaches nobody.
KeychainSecretStore::~KeychainSecretStore() = default;

void KeychainSecretStore::answer(Operation &op, const QString &token)
{
    if (op.answered)
        return;
    op.answered = true;
    if (op.done && (!op.hasContext || op.context))
        op.done(token);
}

void KeychainSecretStore::readToken(const QObject *context, std::function<void(const QString &)> done)
{
    auto op = std::make_shared<Operation>();
    op->kind = Operation::Kind::Read;
    op->context = context;
    op->hasContext = context != nullptr;
    op->done = std::move(done);
    m_queue.push_back(op);
    // The time-out covers the wait in the queue as well as the job itself.
    QTimer::singleShot(m_timeoutMs, this, [this, weak = std::weak_ptr<Operation>(op)] {
        const auto op = weak.lock();
        if (!op || op->answered)
            return;
        answer(*op, QString());
        if (op != m_running)
            std::erase(m_queue, op);
    });
    // Started from the event loop so that the answer never comes inside this call.
    QMetaObject::invokeMethod(this, &KeychainSecretStore::startNext, Qt::QueuedConnection);
}

void KeychainSecretStore::writeToken(const QString &token)
{
    auto op = std::make_shared<Operation>();
    op->kind = Operation::Kind::Write;
    op->token = token;
    enqueueChange(std::move(op));
}

void KeychainSecretStore::removeToken()
{
    auto op = std::make_shared<Operation>();
    op->kind = Operation::Kind::Remove;
    enqueueChange(std::move(op));
}

void KeychainSecretStore::enqueueChange(std::shared_ptr<Operation> op)
{
    // A change that has not started yet and is followed only by this one is superseded.
    if (!m_queue.empty() && m_queue.back()->kind != Operation::Kind::Read)
        m_queue.back() = std::move(op);
    else
        m_queue.push_back(std::move(op));
    startNext();
}

void KeychainSecretStore::startNext()
{
    if (m_running || m_queue.empty())
        return;
    m_running = m_queue.front();
    m_queue.pop_front();

    const QString key = QString::fromLatin1(kSessionKey);
    QKeychain::Job *job = nullptr;
    switch (m_running->kind) {
    case Operation::Kind::Read:
        job = new QKeychain::ReadPasswordJob(m_service);
        break;
    case Operation::Kind::Write: {
        auto *write = new QKeychain::WritePasswordJob(m_service);
        write->setTextData(m_running->token);
        job = write;
        break;
    }
    case Operation::Kind::Remove:
        job = new QKeychain::DeletePasswordJob(m_service);
        break;
    }
    job->setKey(key);
    job->setAutoDelete(true);
    job->setInsecureFallback(false);
    connect(job, &QKeychain::Job::finished, this, &KeychainSecretStore::jobFinished);
    job->start();
}

void KeychainSecretStore::jobFinished(QKeychain::Job *job)
{
    const auto op = std::exchange(m_running, nullptr);
    if (op && op->kind == Operation::Kind::Read) {
        // "Entry not found" is no token; any other error is a failed store, also no token.
        QString token;
        if (job->error() == QKeychain::NoError)
            token = static_cast<QKeychain::ReadPasswordJob *>(job)->textData();
        answer(*op, token);
    }
    startNext();
}

} // namespace lumetra
