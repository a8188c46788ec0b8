/*
 * Keeps the token in memory; a read is answered later, through the event loop, with the value held
 * when it was asked, and failing mode empties reads and drops changes.
 */
#include "client/memorysecretstore.h"

#include <QTimer>

namespace lumetra {

MemorySecretStore::MemorySecretStore(std::optional<QString> token, QObject *parent)
    : QObject(parent), m_token(std::move(token))
{
}

void MemorySecretStore::readToken(const QObject *context, std::function<void(const QString &)> done)
{
    ++m_reads;
    const QString token = m_failing ? QString() : m_token.value_or(QString());
    // Delivered on a zero-delay timer, so the answer never comes inside the call that asked.
    QTimer::singleShot(0, context ? context : this, [done = std::move(done), token] {
        if (done)
            done(token);
    });
}

void MemorySecretStore::writeToken(const QString &token)
{
    if (!m_failing)
        m_token = token;
}

void MemorySecretStore::removeToken()
{
    if (!m_failing)
        m_token.reset();
}

} // namespace lumetra
