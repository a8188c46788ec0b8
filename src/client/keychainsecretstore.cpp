#include "client/keychainsecretstore.h"

#include <QCoreApplication>
#include <QElapsedTimer>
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
    // A read started ahead, before anyone asked: its job has ended and `token`
    // holds what it found.
    bool finished = false;
};

KeychainJobThread::KeychainJobThread(QObject *parent) : QObject(parent), m_worker(new QObject)
{
    m_thread.setObjectName(QStringLiteral("secret store"));
    m_worker->moveToThread(&m_thread);
    connect(&m_thread, &QThread::finished, m_worker, &QObject::deleteLater);
    m_thread.start();
}

KeychainJobThread::~KeychainJobThread()
{
    // A write still in flight (a sign-in just before quitting) is let land.
    QElapsedTimer waited;
    waited.start();
    while (m_inFlight->load() > 0 && waited.elapsed() < m_drainMs)
        QThread::msleep(5);
    m_thread.quit();
    m_thread.wait();
}

void KeychainJobThread::run(std::function<void(std::function<void()> ended)> job)
{
    ++*m_inFlight;
    QMetaObject::invokeMethod(
        m_worker,
        [job = std::move(job), inFlight = m_inFlight] {
            job([inFlight] { --*inFlight; });
        },
        Qt::QueuedConnection);
}

KeychainSecretStore::KeychainSecretStore(const QString &service, KeychainJobThread &jobs, QObject *parent)
    : QObject(parent), m_service(service), m_jobs(jobs)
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

void KeychainSecretStore::readAhead()
{
    // The secret service's jobs wait on events: without the application object
    // they fail, and the session would be read as absent.
    if (!QCoreApplication::instance() || m_readAhead || m_running || !m_queue.empty())
        return;
    m_readAhead = std::make_shared<Operation>();
    m_readAhead->kind = Operation::Kind::Read;
    m_queue.push_back(m_readAhead);
    startNext();
}

void KeychainSecretStore::readToken(const QObject *context, std::function<void(const QString &)> done)
{
    // The read started ahead becomes this one.
    std::shared_ptr<Operation> op = std::exchange(m_readAhead, nullptr);
    const bool ahead = op != nullptr;
    if (!op) {
        op = std::make_shared<Operation>();
        op->kind = Operation::Kind::Read;
    }
    op->context = context;
    op->hasContext = context != nullptr;
    op->done = std::move(done);
    if (ahead && op->finished) {
        QMetaObject::invokeMethod(
            this, [op] { answer(*op, op->token); }, Qt::QueuedConnection);
        return;
    }
    if (!ahead)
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
    startNext();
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
    // A read started ahead would answer what the store held before this change.
    m_readAhead.reset();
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

    // Built, started and ended on the job thread; only the answer comes back, and
    // only while this store is there to take it.
    const auto kind = m_running->kind;
    m_jobs.run([service = m_service, kind, token = m_running->token, self = QPointer(this),
                relay = static_cast<QObject *>(&m_jobs)](std::function<void()> ended) {
        QKeychain::Job *job = nullptr;
        switch (kind) {
        case Operation::Kind::Read:
            job = new QKeychain::ReadPasswordJob(service);
            break;
        case Operation::Kind::Write: {
            auto *write = new QKeychain::WritePasswordJob(service);
            write->setTextData(token);
            job = write;
            break;
        }
        case Operation::Kind::Remove:
            job = new QKeychain::DeletePasswordJob(service);
            break;
        }
        job->setKey(QString::fromLatin1(kSessionKey));
        job->setAutoDelete(true);
        job->setInsecureFallback(false);
        QObject::connect(job, &QKeychain::Job::finished, job, [=](QKeychain::Job *job) {
            // "Entry not found" is no token; any other error is a failed store, also no token.
            QString found;
            if (kind == Operation::Kind::Read && job->error() == QKeychain::NoError)
                found = static_cast<QKeychain::ReadPasswordJob *>(job)->textData();
            // The job thread object outlives its thread; `self` is only looked at on
            // the store's thread.
            QMetaObject::invokeMethod(
                relay, [self, found] {
                    if (self)
                        self->jobFinished(found);
                },
                Qt::QueuedConnection);
            ended();
        });
        job->start();
    });
}

void KeychainSecretStore::jobFinished(const QString &token)
{
    const auto op = std::exchange(m_running, nullptr);
    if (op && op->kind == Operation::Kind::Read) {
        if (op == m_readAhead) { // nobody has asked yet: kept for the first read
            op->token = token;
            op->finished = true;
        } else {
            answer(*op, token);
        }
    }
    startNext();
}

} // namespace lumetra
