#pragma once
// The records that cross from one feature's controller to another's view, as QML value
// types: `channel` (a channel of a community) and `rights` (the signed-in user's role in
// one and what it allows). Views read them (`controller.channel.name`,
// `controller.rights.canManage`); only the controllers make them.

#include "client/records.h"
#include "client/rights.h"

#include <QObject>
#include <QtQml/qqml.h>

namespace lumetra {

struct ChannelValueType
{
    Q_GADGET
    QML_FOREIGN(lumetra::Channel)
    QML_VALUE_TYPE(channel)
};

struct RightsValueType
{
    Q_GADGET
    QML_FOREIGN(lumetra::Rights)
    QML_VALUE_TYPE(rights)
};

} // namespace lumetra
