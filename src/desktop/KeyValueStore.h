#pragma once
// The per-user key-value store of the front-end (preferences, volumes): one
// text value per key. A failing store is the caller's to ignore.

#include <QByteArray>
#include <QHash>
#include <QString>

#include <optional>

namespace lumetra {

class KeyValueStore
{
public:
    virtual ~KeyValueStore() = default;
    // The stored value; nullopt when nothing is stored or reading failed.
    virtual std::optional<QByteArray> read(const QString &key) = 0;
    // False when the value could not be written; the old value then stays.
    virtual bool write(const QString &key, const QByteArray &value) = 0;
    virtual bool remove(const QString &key) = 0;
};

// One file per key in a folder (the user's application data folder); every
// write replaces the file atomically.
class FileKeyValueStore final : public KeyValueStore
{
public:
    explicit FileKeyValueStore(QString folder);
    std::optional<QByteArray> read(const QString &key) override;
    bool write(const QString &key, const QByteArray &value) override;
    bool remove(const QString &key) override;

    // Keys are plain names: letters, digits, dots, dashes and underscores,
    // not starting with a dot.
    static bool validKey(const QString &key);

private:
    QString pathOf(const QString &key) const;
    QString m_folder;
};

// In memory, for tests: counts writes and can be told to fail.
class MemoryKeyValueStore final : public KeyValueStore
{
public:
    std::optional<QByteArray> read(const QString &key) override;
    bool write(const QString &key, const QByteArray &value) override;
    bool remove(const QString &key) override;

    QHash<QString, QByteArray> values;
    bool failReads = false;
    bool failWrites = false;
    int writes = 0;
};

} // namespace lumetra
