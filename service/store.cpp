#include "store.h"

#include <QAtomicInt>
#include <QSqlError>
#include <QSqlQuery>
#include <QSqlRecord>
#include <QTextStream>
#include <QThread>
#include <QTimer>

namespace lumetra::service {

bool applySchema(Store &store, QString *error); // schema.cpp

// Gives every Store a distinct Qt connection name, because Qt keys connections by name and two
// Stores must never share one.
static QAtomicInt s_counter;

Store::Store()
    : m_connection(QStringLiteral("lumetra-store-%1").arg(s_counter.fetchAndAddRelaxed(1)))
{
}

Store::~Store() { close(); }

namespace {
// Runs PRAGMA wal_checkpoint(PASSIVE) on its own connection now and then. A
// passive checkpoint never blocks the writer; it copies what it can.
class Checkpointer : public QThread
{
public:
    // Compared with the second column that wal_checkpoint returns, the number of frames now in the
    // log.
    static constexpr int kRestartFrames = 8192; // about 32 MB of log

    Checkpointer(QString path, QString connection, int intervalMs, std::atomic<bool> *walLong)
        : m_path(std::move(path)), m_connection(std::move(connection)), m_intervalMs(intervalMs),
          m_walLong(walLong) {}

protected:
    void run() override
    {
        {
            // The connection is created inside run so it belongs to this thread, since Qt allows a
            // connection to be used only from the thread that created it.
            QSqlDatabase db = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), m_connection);
            db.setDatabaseName(m_path);
            db.setConnectOptions(QStringLiteral("QSQLITE_BUSY_TIMEOUT=5000"));
            if (db.open()) {
                QTimer timer;
                // Capturing db by reference holds because the timer and db share this scope, and
                // exec blocks inside it until quit.
                QObject::connect(&timer, &QTimer::timeout, [this, &db] {
                    QSqlQuery q(db);
                    // A failed or busy checkpoint is skipped without retrying; the next tick tries
                    // again.
                    if (!q.exec(QStringLiteral("PRAGMA wal_checkpoint(PASSIVE)")) || !q.next())
                        return;
                    // Under steady writing the log never catches a quiet moment to
                    // start over; once it is long, the writer finishes the copy
                    // itself (a few pages by then) so its next commit restarts it.
                    if (q.value(1).toInt() > kRestartFrames)
                        m_walLong->store(true);
                });
                timer.start(m_intervalMs);
                // Runs this thread's event loop so the timer fires here, until close calls quit.
                exec();
                db.close();
            }
        }
        // Called after the inner block ends, so no QSqlDatabase handle still refers to the
        // connection when it is removed.
        QSqlDatabase::removeDatabase(m_connection);
    }

private:
    QString m_path, m_connection;
    int m_intervalMs;
    std::atomic<bool> *m_walLong;
};
} // namespace

void Store::startBackgroundCheckpoints(int intervalMs)
{
    if (m_checkpointer)
        return;
    QString ignored;
    if (!execDirect(QStringLiteral("PRAGMA wal_autocheckpoint=0"), &ignored))
        return; // the commits keep checkpointing by themselves
    m_checkpointer = new Checkpointer(m_path, m_connection + QStringLiteral("-checkpoint"), intervalMs, &m_walLong);
    m_checkpointer->start();
}

bool Store::open(const QString &path, QString *error)
{
    m_path = path;
    m_db = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), m_connection);
    m_db.setDatabaseName(path);
    m_db.setConnectOptions(QStringLiteral("QSQLITE_BUSY_TIMEOUT=5000"));
    if (!m_db.open()) {
        *error = m_db.lastError().text();
        return false;
    }
    // The 67108864-byte limit is 64 MiB. foreign_keys is a per-connection setting, so it is set on
    // every open.
    for (const char *pragma : {"PRAGMA journal_mode=WAL", "PRAGMA synchronous=NORMAL",
                               "PRAGMA journal_size_limit=67108864",
                               "PRAGMA foreign_keys=ON", "PRAGMA busy_timeout=5000"}) {
        QSqlQuery q(m_db);
        if (!q.exec(QString::fromLatin1(pragma))) {
            *error = q.lastError().text();
            return false;
        }
    }
    return applySchema(*this, error);
}

void Store::close()
{
    // quit ends the thread's event loop, and wait joins the thread, so its connection is gone
    // before this one closes.
    if (m_checkpointer) {
        m_checkpointer->quit();
        m_checkpointer->wait();
        delete m_checkpointer;
        m_checkpointer = nullptr;
    }
    // The cached queries belong to m_db, so they are deleted before the connection closes.
    for (auto &[k, q] : m_cache)
        delete q;
    m_cache.clear();
    if (m_db.isValid()) {
        m_db.close();
        // m_db is reset to an empty handle first, because removeDatabase expects no handle to
        // still use the connection.
        m_db = QSqlDatabase();
        QSqlDatabase::removeDatabase(m_connection);
    }
}

bool Store::prepare(const char *sql, QSqlQuery **out)
{
    // The key is the pointer, not the text, so callers must pass strings that outlive the Store,
    // such as literals; equal text at another address gets its own entry.
    auto it = m_cache.find(sql);
    if (it != m_cache.end()) {
        *out = it->second;
        return true;
    }
    auto *q = new QSqlQuery(m_db);
    q->setForwardOnly(true); // rows are read once, in order
    if (!q->prepare(QString::fromUtf8(sql))) {
        // Setting the failure flag makes an open transaction's commit roll back.
        m_failed = true;
        m_lastError = q->lastError().text() + QStringLiteral(" in: ") + QString::fromUtf8(sql);
        QTextStream(stderr) << "store: " << m_lastError << '\n';
        // A statement that fails to prepare is not cached, so the next call prepares it again.
        delete q;
        return false;
    }
    m_cache.emplace(sql, q);
    *out = q;
    return true;
}

static bool run(QSqlQuery *q, const QVariantList &params, bool *failed, QString *lastError)
{
    // Binding is positional: params[i] fills the i-th placeholder.
    for (int i = 0; i < params.size(); ++i)
        q->bindValue(i, params[i]);
    if (!q->exec()) {
        *failed = true;
        *lastError = q->lastError().text();
        QTextStream(stderr) << "store: " << *lastError << '\n';
        // finish resets the cached statement so it can run again on its next use.
        q->finish();
        return false;
    }
    return true;
}

std::vector<Row> Store::all(const char *sql, const QVariantList &params)
{
    std::vector<Row> rows;
    QSqlQuery *q = nullptr;
    if (!prepare(sql, &q) || !run(q, params, &m_failed, &m_lastError))
        return rows;
    const int n = q->record().count();
    while (q->next()) {
        Row row;
        row.reserve(n);
        for (int i = 0; i < n; ++i)
            row.append(q->value(i));
        rows.push_back(std::move(row));
    }
    q->finish();
    return rows;
}

std::optional<Row> Store::one(const char *sql, const QVariantList &params)
{
    QSqlQuery *q = nullptr;
    if (!prepare(sql, &q) || !run(q, params, &m_failed, &m_lastError))
        return std::nullopt;
    std::optional<Row> out;
    // Only the first row is read; finish drops any further rows.
    if (q->next()) {
        const int n = q->record().count();
        Row row;
        for (int i = 0; i < n; ++i)
            row.append(q->value(i));
        out = std::move(row);
    }
    q->finish();
    return out;
}

QVariant Store::scalar(const char *sql, const QVariantList &params)
{
    const auto r = one(sql, params);
    // Gives a null QVariant for no row, a failure, or a row with no columns, so callers cannot
    // tell these apart from a NULL value.
    return r && !r->isEmpty() ? r->first() : QVariant();
}

int Store::exec(const char *sql, const QVariantList &params)
{
    QSqlQuery *q = nullptr;
    if (!prepare(sql, &q) || !run(q, params, &m_failed, &m_lastError))
        return -1;
    const int n = q->numRowsAffected();
    q->finish();
    return n;
}

bool Store::execDirect(const QString &sql, QString *error)
{
    QSqlQuery q(m_db);
    if (!q.exec(sql)) {
        *error = q.lastError().text() + QStringLiteral(" in: ") + sql;
        return false;
    }
    return true;
}

bool Store::begin()
{
    // exchange clears the flag as it reads it, so the checkpoint runs once per signal, before the
    // transaction opens.
    if (m_walLong.exchange(false)) {
        QString ignored;
        execDirect(QStringLiteral("PRAGMA wal_checkpoint(PASSIVE)"), &ignored);
    }
    m_failed = false;
    // BEGIN IMMEDIATE takes the write lock at once; waiting for it is bounded by the five-second
    // busy timeout.
    return exec("BEGIN IMMEDIATE") >= 0;
}

bool Store::commit()
{
    if (m_failed) {
        rollback();
        return false;
    }
    return exec("COMMIT") >= 0;
}

void Store::rollback()
{
    // A failing ROLLBACK, for example with no transaction open, would set m_failed through run;
    // restoring it keeps ok() reporting only the earlier failures.
    const bool failed = m_failed;
    exec("ROLLBACK");
    m_failed = failed;
}

} // namespace lumetra::service
