// Tester registration codes for service administrators.
#include "crypto.h"
#include "service.h"
#include "validation.h"

namespace lumetra::service {

void Service::addAdminRoutes()
{
    // Lists every code, newest first, with id breaking ties. The LEFT JOINs keep codes whose
    // creator or user row is absent, and those fields then come back as null.
    userRoute("GET", QStringLiteral("/admin/registration-codes"), [this](HttpRequest &, const Responder &r, const AuthUser &u) {
        if (!u.isAdmin)
            return r.error(403, "forbidden");
        // Maps SQL NULL to JSON null instead of an empty string, so an unused code shows null for
        // every used_by field.
        auto orNull = [](const QVariant &v) { return v.isNull() ? QJsonValue() : QJsonValue(v.toString()); };
        QJsonArray out;
        for (const Row &row : m_store.all(
                 "SELECT c.hint, c.created_at, cb.username, c.used_at, ub.display_name, ub.username, ub.email "
                 "FROM registration_codes c LEFT JOIN users cb ON cb.id = c.created_by "
                 "LEFT JOIN users ub ON ub.id = c.used_by ORDER BY c.created_at DESC, c.id DESC"))
            out.append(QJsonObject{{QStringLiteral("hint"), orNull(row[0])},
                                   {QStringLiteral("created_at"), isoTime(row[1].toLongLong())},
                                   {QStringLiteral("created_by"), orNull(row[2])},
                                   {QStringLiteral("used_at"),
                                    row[3].isNull() ? QJsonValue() : QJsonValue(isoTime(row[3].toLongLong()))},
                                   {QStringLiteral("used_by_display_name"), orNull(row[4])},
                                   {QStringLiteral("used_by_username"), orNull(row[5])},
                                   {QStringLiteral("used_by_email"), orNull(row[6])}});
        r.json(200, out);
    });

    // Creates 1 to 20 codes in one transaction. This reply is the only place the full codes ever
    // appear.
    userRoute("POST", QStringLiteral("/admin/registration-codes"), [this](HttpRequest &req, const Responder &r, const AuthUser &u) {
        if (!u.isAdmin)
            return r.error(403, "forbidden");
        QJsonObject body;
        if (!bodyObject(req, r, &body))
            return;
        const auto count = valid::integer(body, "count", 1, 20);
        if (!count)
            return r.error(400, "invalid_input");
        QJsonArray codes;
        const qint64 now = nowMs();
        // The codes are returned only after the commit succeeds; a failed commit answers with
        // storeFailed instead.
        Store::Tx tx(m_store);
        for (qint64 i = 0; i < *count; ++i) {
            // code.right(4) becomes the hint that the listing route shows.
            const QString code = crypto::randomRegistrationCode();
            // Only the keyed hash and the last four characters are kept.
            m_store.exec("INSERT INTO registration_codes(hash, hint, created_at, created_by) VALUES (?, ?, ?, ?)",
                         {secretHash(code), code.right(4), now, u.id});
            codes.append(code);
        }
        if (!tx.commit())
            return storeFailed(r);
        r.json(201, QJsonObject{{QStringLiteral("codes"), codes}});
    });
}

} // namespace lumetra::service
