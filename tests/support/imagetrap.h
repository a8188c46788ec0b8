#pragma once
// A local HTTP server that only counts the requests it gets, and a name that is an image
// tag pointing at it: a view that shows the name as markup fetches the image.

#include <QHostAddress>
#include <QString>
#include <QTcpServer>
#include <QTcpSocket>

namespace lumetra::test {

class ImageTrap
{
public:
    ImageTrap()
    {
        m_server.listen(QHostAddress::LocalHost);
        QObject::connect(&m_server, &QTcpServer::newConnection, &m_server, [this] {
            while (QTcpSocket *s = m_server.nextPendingConnection()) {
                ++m_requests;
                s->close();
            }
        });
    }
    bool listening() const { return m_server.isListening(); }
    int requests() const { return m_requests; }
    QString markupName() const
    {
        return QStringLiteral("<img src=\"http://127.0.0.1:%1/x.png\">").arg(m_server.serverPort());
    }

private:
    QTcpServer m_server;
    int m_requests = 0;
};

} // namespace lumetra::test
