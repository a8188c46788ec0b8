/*
 * Runs one administrative command against the service database and returns a process exit code: 0
 * on success, 1 when something fails at run time (libsodium, opening the store, the database, a
 * missing account), 2 for a usage error. runAdminCommand starts crypto, opens the Store, then
 * picks grant, delete-account or add-code by the first word of the command. Only add-code needs
 * the token pepper, so it alone loads it. Each handler takes a negative count from Store::exec as
 * a database error and zero as "no matching row".
 */
#include "admin_cli.h"

#include "crypto.h"
#include "service.h"
#include "store.h"

namespace lumetra::service {

// Expects exactly the words "grant" and an e-mail address. The address is trimmed for the lookup
// but echoed back as typed.
static int grant(Store &store, const QStringList &args, bool mega, QTextStream &out, QTextStream &err)
{
    if (args.size() != 2) {
        err << "usage: admin --db FILE grant EMAIL [--mega]\n";
        return 2;
    }
    // The CASE only ever raises mega_admin. Without --mega the bound value is 0 and the existing
    // flag stays, so running grant again never takes mega rights away.
    const int n = store.exec("UPDATE users SET is_admin = 1, mega_admin = CASE WHEN ? THEN 1 ELSE mega_admin END "
                             "WHERE email = ?",
                             {mega ? 1 : 0, args[1].trimmed()});
    if (n < 0) {
        err << "database error: " << store.lastError() << '\n';
        return 1;
    }
    if (n == 0) {
        err << "no account with the e-mail " << args[1] << '\n';
        return 1;
    }
    out << args[1] << " is now a service administrator" << (mega ? " and mega admin" : "") << '\n';
    return 0;
}

static int addCode(Store &store, const QStringList &args, bool mega, const QByteArray &pepper, QTextStream &out,
                   QTextStream &err)
{
    // A code that is missing, comes with --mega, or has extra words becomes empty and fails the
    // check below. " abc " is stored as "ABC", so the codes do not depend on case.
    const QString code = args.size() == 2 && !mega ? args[1].trimmed().toUpper() : QString();
    if (code.isEmpty() || code.size() > 64) {
        err << "usage: admin --db FILE add-code CODE (1..64 characters)\n";
        return 2;
    }
    // Only the HMAC of the code under the pepper is stored, with no hint. INSERT OR IGNORE turns a
    // code whose hash is already present into a count of 0, which is reported as a duplicate.
    const int n = store.exec("INSERT OR IGNORE INTO registration_codes(hash, hint, created_at) VALUES (?, NULL, ?)",
                             {crypto::hmacSha256(pepper, code.toUtf8()), nowMs()});
    if (n < 0) {
        err << "database error: " << store.lastError() << '\n';
        return 1;
    }
    if (n == 0) {
        err << "that code exists already\n";
        return 1;
    }
    out << "registration code added\n";
    return 0;
}

static int deleteAccount(Store &store, const QStringList &args, bool mega, QTextStream &out, QTextStream &err)
{
    if (args.size() != 2 || mega) {
        err << "usage: admin --db FILE delete-account EMAIL\n";
        return 2;
    }
    const QVariant id = store.scalar("SELECT id FROM users WHERE email = ?", {args[1].trimmed()});
    if (!id.isValid()) {
        err << "no account with the e-mail " << args[1] << '\n';
        return 1;
    }
    // The hand-over of owned communities and the account's removal commit together in one
    // transaction.
    Store::Tx tx(store);
    // Communities the account owns pass to the longest-standing member of the
    // highest role; a community with nobody else in it is removed.
    for (const Row &row : store.all("SELECT community_id FROM members WHERE user_id = ? AND rank = 3", {id})) {
        // The heir is ordered by rank (highest first), then by ascending seq. Among members of
        // equal rank, the one with the lowest seq wins.
        const QVariant heir = store.scalar("SELECT user_id FROM members WHERE community_id = ? AND user_id <> ? "
                                           "ORDER BY rank DESC, seq LIMIT 1",
                                           {row[0], id});
        if (heir.isValid())
            store.exec("UPDATE members SET rank = 3 WHERE community_id = ? AND user_id = ?", {row[0], heir});
        else
            store.exec("DELETE FROM communities WHERE id = ?", {row[0]});
    }
    // This runs after the loop, so each community has been handed on or removed before the owner's
    // row goes.
    store.exec("DELETE FROM users WHERE id = ?", {id});
    if (!tx.commit()) {
        err << "database error: " << store.lastError() << '\n';
        return 1;
    }
    out << "account " << args[1] << " deleted\n";
    return 0;
}

int runAdminCommand(const QString &dbPath, const AdminCommand &admin, const QByteArray &configuredPepper,
                    QTextStream &out, QTextStream &err)
{
    if (!crypto::init()) {
        err << "libsodium could not start\n";
        return 1;
    }
    Store store;
    QString error;
    if (!store.open(dbPath, &error)) {
        err << "cannot open " << dbPath << ": " << error << '\n';
        return 1;
    }
    const QStringList &args = admin.words;
    const QString command = args.value(0);
    if (command == QLatin1String("grant"))
        return grant(store, args, admin.mega, out, err);
    if (command == QLatin1String("delete-account"))
        return deleteAccount(store, args, admin.mega, out, err);
    // The pepper is loaded only here. A failure to load it does not affect grant or
    // delete-account.
    if (command == QLatin1String("add-code")) {
        QByteArray pepper;
        if (!Service::loadPepper(store, configuredPepper, &pepper, &error)) {
            err << "cannot load the token pepper: " << error << '\n';
            return 1;
        }
        return addCode(store, args, admin.mega, pepper, out, err);
    }
    err << "unknown admin command; use grant, add-code or delete-account\n";
    return 2;
}

} // namespace lumetra::service
