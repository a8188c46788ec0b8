#pragma once

#include "client/secretstore.h"

#include <optional>

namespace lumetra {

// A secret store in memory, for tests. It can be told to fail like an unreachable store.
class MemorySecretStore : public QObject, public SecretStore
{
    Q_OBJECT
public:
    explicit MemorySecretStore(std::optional<QString> token = std::nullopt, QObject *parent = nullptr);

    void readToken(const QObject *context, std::function<void(const QString &)> done) override;
    void writeToken(const QString &token) override;
    void removeToken() override;

    // What the store holds now.
    std::optional<QString> storedToken() const { return m_token; }
    // While failing, reads answer no token and writes and removals are lost.
    void setFailing(bool failing) { m_failing = failing; }
    int readCount() const { return m_reads; }

private:
    std::optional<QString> m_token;
    bool m_failing = false;
    int m_reads = 0;
};

} // namespace lumetra
