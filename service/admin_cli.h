#pragma once

#include <QByteArray>
#include <QStringList>
#include <QTextStream>

namespace lumetra::service {

// `admin --db FILE grant EMAIL [--mega] | add-code CODE | delete-account EMAIL`, as read
// from the command line: the command's words, and whether --mega was given.
struct AdminCommand
{
    QStringList words;
    bool mega = false;
};

// Runs it on the database at `dbPath`. Returns the process exit code.
int runAdminCommand(const QString &dbPath, const AdminCommand &command, const QByteArray &pepper,
                    QTextStream &out, QTextStream &err);

} // namespace lumetra::service
