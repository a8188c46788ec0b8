#pragma once

#include <QByteArray>
#include <QStringList>
#include <QTextStream>

namespace lumetra::service {

// `admin --db FILE grant EMAIL [--mega] | add-code CODE | delete-account EMAIL`.
// Returns the process exit code.
int runAdminCommand(const QString &dbPath, const QStringList &args, const QByteArray &pepper,
                    QTextStream &out, QTextStream &err);

} // namespace lumetra::service
