// The update endpoint: /updates/{platform}/latest.json and the package files
// beside it, served from the releases folder (<releases>/<platform>/...).
#include "service.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QRegularExpression>

namespace lumetra::service {

void Service::addUpdateRoutes()
{
    m_router.add("GET", QStringLiteral("/updates/{}/{}"), [this](HttpRequest &req, Responder r) {
        const QString platform = req.params[0];
        const QString name = req.params[1];
        static const QRegularExpression fileName(QStringLiteral("^[A-Za-z0-9][A-Za-z0-9._+-]{0,199}$"));
        if (m_config.releasesDir.isEmpty()
            || (platform != QLatin1String("linux") && platform != QLatin1String("windows"))
            || !fileName.match(name).hasMatch() || name.contains(QLatin1String("..")))
            return r.error(404, "not_found");
        const QString root = QFileInfo(m_config.releasesDir).canonicalFilePath();
        const QFileInfo info(QDir(m_config.releasesDir).filePath(platform + QLatin1Char('/') + name));
        const QString real = info.canonicalFilePath();
        // The file must really lie inside the releases folder (no link out of it).
        if (root.isEmpty() || real.isEmpty() || !real.startsWith(root + QLatin1Char('/')) || !info.isFile())
            return r.error(404, "not_found");
        if (name == QLatin1String("latest.json")) {
            QFile f(real);
            if (!f.open(QIODevice::ReadOnly) || f.size() > 1024 * 1024)
                return r.error(503, "service_unavailable");
            const QByteArray data = f.readAll();
            bool ok = false;
            const QJsonValue manifest = parseJsonBody(data, &ok);
            // A manifest that is not an object with a version is a broken release.
            if (!ok || !manifest.isObject() || !manifest.toObject().value(QLatin1String("version")).isString())
                return r.error(503, "service_unavailable");
            return r.raw(200, "application/json", data);
        }
        r.file(real, "application/octet-stream");
    });
}

} // namespace lumetra::service
