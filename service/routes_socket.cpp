// Tickets for the channel socket; the socket itself is the ChatHub's.
#include "service.h"

namespace lumetra::service {

void Service::addSocketRoutes()
{
    userRoute("POST", QStringLiteral("/channels/{}/socket-ticket"), [this](HttpRequest &req, const Responder &r, const AuthUser &u) {
        const auto ch = visibleChannel(req.params[0], u.id);
        if (!ch || ch->kind != QLatin1String("text"))
            return r.error(404, "not_found");
        r.json(200, QJsonObject{{QStringLiteral("ticket"), m_hub.issueTicket(u.id, ch->id, ch->communityId)}});
    });
}

} // namespace lumetra::service
