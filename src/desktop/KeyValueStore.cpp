/*
 * FileKeyValueStore maps each valid key to one file directly inside its folder. read returns the
 * whole file, write goes through QSaveFile so the old contents stay until commit, and remove
 * counts a missing file as success. MemoryKeyValueStore keeps a hash with switches that make reads
 * or writes fail.
 */
#include "KeyValueStore.h"

#include <QDir>
#include <QFile>
#include <QSaveFile>

namespace lumetra {

FileKeyValueStore::FileKeyValueStore(QString folder) : m_folder(std::move(folder)) {}

bool FileKeyValueStore::validKey(const QString &key)
{
    // Rejects the empty key, keys of more than 128 characters and keys starting with a dot, which
    // also rules out "." and "..".
    if (key.isEmpty() || key.startsWith(QLatin1Char('.')) || key.size() > 128)
        return false;
    // Only ASCII letters, digits, '.', '-' and '_' pass, so "a/b" fails at '/' and no key can
    // contain a path separator.
    for (QChar c : key) {
        const bool ok = (c >= QLatin1Char('a') && c <= QLatin1Char('z')) || (c >= QLatin1Char('A') && c <= QLatin1Char('Z'))
                        || (c >= QLatin1Char('0') && c <= QLatin1Char('9')) || c == QLatin1Char('.')
                        || c == QLatin1Char('-') || c == QLatin1Char('_');
        if (!ok)
            return false;
    }
    return true;
}

QString FileKeyValueStore::pathOf(const QString &key) const
{
    return m_folder + QLatin1Char('/') + key;
}

std::optional<QByteArray> FileKeyValueStore::read(const QString &key)
{
    if (!validKey(key))
        return std::nullopt;
    QFile file(pathOf(key));
    // A missing file and an unopenable one both give nullopt, so callers cannot tell them apart.
    if (!file.open(QIODevice::ReadOnly))
        return std::nullopt;
    return file.readAll();
}

bool FileKeyValueStore::write(const QString &key, const QByteArray &value)
{
    // mkpath creates the folder and any missing parents, and also returns true when the folder
    // already exists.
    if (!validKey(key) || !QDir().mkpath(m_folder))
        return false;
    QSaveFile file(pathOf(key));
    if (!file.open(QIODevice::WriteOnly))
        return false;
    // On a short write, cancelWriting discards the temporary file so the stored value stays
    // unchanged.
    if (file.write(value) != value.size()) {
        file.cancelWriting();
        return false;
    }
    // commit replaces the target file with the written one, and its result is the outcome of the
    // write.
    return file.commit();
}

bool FileKeyValueStore::remove(const QString &key)
{
    if (!validKey(key))
        return false;
    QFile file(pathOf(key));
    // Removing a key that was never stored succeeds.
    return !file.exists() || file.remove();
}

std::optional<QByteArray> MemoryKeyValueStore::read(const QString &key)
{
    if (failReads)
        return std::nullopt;
    auto it = values.constFind(key);
    if (it == values.cend())
        return std::nullopt;
    return *it;
}

bool MemoryKeyValueStore::write(const QString &key, const QByteArray &value)
{
    // Every attempt is counted, including ones that failWrites makes fail; remove does not count.
    ++writes;
    if (failWrites)
        return false;
    values.insert(key, value);
    return true;
}

bool MemoryKeyValueStore::remove(const QString &key)
{
    // failWrites also makes remove fail, while removing an absent key returns true.
    if (failWrites)
        return false;
    values.remove(key);
    return true;
}

} // namespace lumetra
