/*
 * Creates the version 1 database layout in one transaction: kSchema holds the statements in the
 * order they must run, each table ahead of the indexes, triggers and full-text table that name it,
 * ending with the schema_version row. Every statement is guarded by IF NOT EXISTS, IF EXISTS or OR
 * IGNORE, so a re-run only adds what is missing and drops a leftover messages_ai trigger.
 * messages_fts shares rowids with messages, and the update trigger fires only when body changes,
 * swapping old text for new. Tokens, invites and codes are found by their hashes, which are
 * primary keys or a unique column.
 */
#include "store.h"

#include <QStringList>

namespace lumetra::service {

// Version 1 of the database. Times are milliseconds since the Unix epoch (UTC);
// secrets (tokens, invite and registration codes) are kept only as keyed hashes.
static const char *const kSchema[] = {
    R"(CREATE TABLE IF NOT EXISTS meta(key TEXT PRIMARY KEY, value BLOB NOT NULL))",
    R"(CREATE TABLE IF NOT EXISTS users(
        id TEXT PRIMARY KEY,
        email TEXT NOT NULL UNIQUE COLLATE NOCASE,
        username TEXT NOT NULL UNIQUE COLLATE NOCASE,
        display_name TEXT NOT NULL,
        password_hash TEXT NOT NULL,
        is_admin INTEGER NOT NULL DEFAULT 0,
        mega_admin INTEGER NOT NULL DEFAULT 0,
        created_at INTEGER NOT NULL))",
    R"(CREATE TABLE IF NOT EXISTS sessions(
        id INTEGER PRIMARY KEY,
        user_id TEXT NOT NULL REFERENCES users(id) ON DELETE CASCADE,
        created_at INTEGER NOT NULL))",
    R"(CREATE INDEX IF NOT EXISTS sessions_user ON sessions(user_id))",
    R"(CREATE TABLE IF NOT EXISTS refresh_tokens(
        hash BLOB PRIMARY KEY,
        session_id INTEGER NOT NULL REFERENCES sessions(id) ON DELETE CASCADE,
        used INTEGER NOT NULL DEFAULT 0,
        expires_at INTEGER NOT NULL))",
    R"(CREATE INDEX IF NOT EXISTS refresh_session ON refresh_tokens(session_id))",
    R"(CREATE TABLE IF NOT EXISTS access_tokens(
        hash BLOB PRIMARY KEY,
        session_id INTEGER NOT NULL REFERENCES sessions(id) ON DELETE CASCADE,
        expires_at INTEGER NOT NULL))",
    R"(CREATE INDEX IF NOT EXISTS access_session ON access_tokens(session_id))",
    R"(CREATE TABLE IF NOT EXISTS communities(
        id TEXT PRIMARY KEY,
        name TEXT NOT NULL,
        description TEXT NOT NULL,
        created_at INTEGER NOT NULL))",
    R"(CREATE TABLE IF NOT EXISTS members(
        community_id TEXT NOT NULL REFERENCES communities(id) ON DELETE CASCADE,
        user_id TEXT NOT NULL REFERENCES users(id) ON DELETE CASCADE,
        rank INTEGER NOT NULL CHECK(rank BETWEEN 0 AND 3),
        joined_at INTEGER NOT NULL,
        seq INTEGER NOT NULL,
        PRIMARY KEY(community_id, user_id)))",
    R"(CREATE INDEX IF NOT EXISTS members_user ON members(user_id))",
    R"(CREATE TABLE IF NOT EXISTS bans(
        community_id TEXT NOT NULL REFERENCES communities(id) ON DELETE CASCADE,
        user_id TEXT NOT NULL REFERENCES users(id) ON DELETE CASCADE,
        created_at INTEGER NOT NULL,
        PRIMARY KEY(community_id, user_id)))",
    R"(CREATE TABLE IF NOT EXISTS channels(
        id TEXT PRIMARY KEY,
        seq INTEGER NOT NULL,
        community_id TEXT NOT NULL REFERENCES communities(id) ON DELETE CASCADE,
        name TEXT NOT NULL,
        description TEXT NOT NULL,
        kind TEXT NOT NULL CHECK(kind IN ('text','voice','category')),
        parent_id TEXT REFERENCES channels(id) ON DELETE SET NULL,
        position INTEGER NOT NULL,
        created_at INTEGER NOT NULL))",
    R"(CREATE INDEX IF NOT EXISTS channels_community ON channels(community_id, position, seq))",
    R"(CREATE INDEX IF NOT EXISTS channels_parent ON channels(parent_id))",
    R"(CREATE TABLE IF NOT EXISTS messages(
        id INTEGER PRIMARY KEY,
        channel_id TEXT NOT NULL REFERENCES channels(id) ON DELETE CASCADE,
        author_id TEXT NOT NULL REFERENCES users(id) ON DELETE CASCADE,
        body TEXT NOT NULL,
        created_at INTEGER NOT NULL,
        edited_at INTEGER,
        reply_to INTEGER,
        client_message_id TEXT))",
    R"(CREATE INDEX IF NOT EXISTS messages_channel ON messages(channel_id, id))",
    R"(CREATE INDEX IF NOT EXISTS messages_author ON messages(author_id))",
    R"(CREATE UNIQUE INDEX IF NOT EXISTS messages_client_id
        ON messages(channel_id, author_id, client_message_id) WHERE client_message_id IS NOT NULL)",
    R"(CREATE VIRTUAL TABLE IF NOT EXISTS messages_fts USING fts5(
        body, content='messages', content_rowid='id', tokenize='unicode61 remove_diacritics 2'))",
    // New messages are indexed by the code that writes them, one statement per
    // group of sends (a trigger would flush the index once per row).
    R"(DROP TRIGGER IF EXISTS messages_ai)",
    R"(CREATE TRIGGER IF NOT EXISTS messages_ad AFTER DELETE ON messages BEGIN
        INSERT INTO messages_fts(messages_fts, rowid, body) VALUES ('delete', old.id, old.body); END)",
    R"(CREATE TRIGGER IF NOT EXISTS messages_au AFTER UPDATE OF body ON messages BEGIN
        INSERT INTO messages_fts(messages_fts, rowid, body) VALUES ('delete', old.id, old.body);
        INSERT INTO messages_fts(rowid, body) VALUES (new.id, new.body); END)",
    R"(CREATE TABLE IF NOT EXISTS reactions(
        id INTEGER PRIMARY KEY,
        message_id INTEGER NOT NULL REFERENCES messages(id) ON DELETE CASCADE,
        user_id TEXT NOT NULL REFERENCES users(id) ON DELETE CASCADE,
        emoji TEXT NOT NULL,
        UNIQUE(message_id, user_id, emoji)))",
    R"(CREATE INDEX IF NOT EXISTS reactions_user ON reactions(user_id))",
    R"(CREATE TABLE IF NOT EXISTS read_markers(
        channel_id TEXT NOT NULL REFERENCES channels(id) ON DELETE CASCADE,
        user_id TEXT NOT NULL REFERENCES users(id) ON DELETE CASCADE,
        message_id INTEGER NOT NULL,
        PRIMARY KEY(channel_id, user_id)) WITHOUT ROWID)",
    R"(CREATE INDEX IF NOT EXISTS read_markers_user ON read_markers(user_id))",
    R"(CREATE TABLE IF NOT EXISTS invites(
        hash BLOB PRIMARY KEY,
        community_id TEXT NOT NULL REFERENCES communities(id) ON DELETE CASCADE,
        created_by TEXT REFERENCES users(id) ON DELETE SET NULL,
        max_uses INTEGER NOT NULL,
        uses INTEGER NOT NULL DEFAULT 0,
        expires_at INTEGER NOT NULL,
        created_at INTEGER NOT NULL))",
    R"(CREATE INDEX IF NOT EXISTS invites_community ON invites(community_id))",
    R"(CREATE INDEX IF NOT EXISTS invites_creator ON invites(created_by))",
    R"(CREATE TABLE IF NOT EXISTS registration_codes(
        id INTEGER PRIMARY KEY,
        hash BLOB NOT NULL UNIQUE,
        hint TEXT,
        created_at INTEGER NOT NULL,
        created_by TEXT REFERENCES users(id) ON DELETE SET NULL,
        used_at INTEGER,
        used_by TEXT REFERENCES users(id) ON DELETE SET NULL))",
    R"(CREATE INDEX IF NOT EXISTS codes_created_by ON registration_codes(created_by))",
    R"(CREATE INDEX IF NOT EXISTS codes_used_by ON registration_codes(used_by))",
    R"(INSERT OR IGNORE INTO meta(key, value) VALUES ('schema_version', '1'))",
};

// Returns true only when the BEGIN, every statement and the final COMMIT all succeed; otherwise
// error holds the message of the step that failed.
bool applySchema(Store &store, QString *error)
{
    // IMMEDIATE takes the write lock before the first statement, so no other connection can write
    // between the schema steps; if the lock cannot be taken nothing has started and false is
    // returned at once.
    if (!store.execDirect(QStringLiteral("BEGIN IMMEDIATE"), error))
        return false;
    // Statements run strictly in array order, because indexes, triggers and the full-text table
    // refer to tables created earlier in the list.
    for (const char *sql : kSchema) {
        // A failed statement undoes every earlier one of this run, so the database is never left
        // holding only part of the layout.
        if (!store.execDirect(QString::fromUtf8(sql), error)) {
            // The rollback's own error goes into a throwaway string, so error keeps the reason of
            // the statement that failed.
            QString ignored;
            store.execDirect(QStringLiteral("ROLLBACK"), &ignored);
            return false;
        }
    }
    // Success depends on the commit itself; a commit that fails returns false with its error.
    return store.execDirect(QStringLiteral("COMMIT"), error);
}

} // namespace lumetra::service
