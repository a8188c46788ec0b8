#pragma once

#include <QSqlDatabase>
#include <QString>
#include <QVariant>

#include <atomic>
#include <optional>
#include <unordered_map>
#include <vector>

namespace lumetra::service {

using Row = QVariantList;

// The SQLite database: WAL, foreign keys, prepared statements only (kept in a
// small cache so hot statements are compiled once). Single-threaded: the event
// thread owns it.
class Store
{
public:
    Store();
    ~Store();
    Store(const Store &) = delete;
    Store &operator=(const Store &) = delete;

    bool open(const QString &path, QString *error);
    void close();

    // Moves WAL checkpoints (which write back and sync the database file) to a
    // thread of their own, so the event thread never waits for the disk.
    void startBackgroundCheckpoints(int intervalMs = 250);

    // Runs a statement; rows come back as value lists in column order.
    std::vector<Row> all(const char *sql, const QVariantList &params = {});
    std::optional<Row> one(const char *sql, const QVariantList &params = {});
    QVariant scalar(const char *sql, const QVariantList &params = {});
    // Returns the number of rows changed, or -1 on failure.
    int exec(const char *sql, const QVariantList &params = {});

    // Runs one statement without caching it (schema changes).
    bool execDirect(const QString &sql, QString *error);

    bool begin();
    bool commit();
    void rollback();
    bool ok() const { return !m_failed; }
    void clearFailure() { m_failed = false; }
    QString lastError() const { return m_lastError; }

    // A transaction that rolls back unless committed.
    class Tx
    {
    public:
        explicit Tx(Store &s) : m_s(s) { m_open = s.begin(); }
        ~Tx() { if (m_open) m_s.rollback(); }
        bool commit() { if (!m_open) return false; m_open = false; return m_s.commit(); }
        bool active() const { return m_open; }
    private:
        Store &m_s;
        bool m_open = false;
    };

private:
    bool prepare(const char *sql, class QSqlQuery **out);

    QString m_connection;
    QString m_path;
    class QThread *m_checkpointer = nullptr;
    std::atomic<bool> m_walLong{false}; // set by the checkpointer, acted on by the writer
    QSqlDatabase m_db;
    std::unordered_map<const char *, class QSqlQuery *> m_cache;
    bool m_failed = false;
    QString m_lastError;
};

} // namespace lumetra::service
