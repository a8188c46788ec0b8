/*
 * Turns the room's connection state, connection quality and disconnect reason into text names, one
 * switch per enum. Each function returns a fixed string per enumerator and, after the switch,
 * falls back to the name of the enum's neutral value, so a value outside the named enumerators,
 * such as one cast from an integer, still gets a name instead of an empty string.
 */
#include "Room.h"

namespace lumetra {

// Names are lower camel case after the enumerator, so SignalReconnecting becomes
// "signalReconnecting".
QString stateName(RoomConnectionState state)
{
    switch (state) {
    case RoomConnectionState::Disconnected: return QStringLiteral("disconnected");
    case RoomConnectionState::Connecting: return QStringLiteral("connecting");
    case RoomConnectionState::Connected: return QStringLiteral("connected");
    case RoomConnectionState::Reconnecting: return QStringLiteral("reconnecting");
    case RoomConnectionState::SignalReconnecting: return QStringLiteral("signalReconnecting");
    }
    // Reached only for a value that no case names; it reads as disconnected.
    return QStringLiteral("disconnected");
}

QString qualityName(RoomConnectionQuality quality)
{
    switch (quality) {
    case RoomConnectionQuality::Unknown: return QStringLiteral("unknown");
    case RoomConnectionQuality::Excellent: return QStringLiteral("excellent");
    case RoomConnectionQuality::Good: return QStringLiteral("good");
    case RoomConnectionQuality::Poor: return QStringLiteral("poor");
    case RoomConnectionQuality::Lost: return QStringLiteral("lost");
    }
    // An unnamed value reads as unknown quality.
    return QStringLiteral("unknown");
}

// Unlike the other two, returns upper snake case names, so ClientInitiated becomes
// "CLIENT_INITIATED".
QString reasonName(RoomDisconnectReason reason)
{
    switch (reason) {
    case RoomDisconnectReason::Unknown: return QStringLiteral("UNKNOWN_REASON");
    case RoomDisconnectReason::ClientInitiated: return QStringLiteral("CLIENT_INITIATED");
    case RoomDisconnectReason::DuplicateIdentity: return QStringLiteral("DUPLICATE_IDENTITY");
    case RoomDisconnectReason::ServerShutdown: return QStringLiteral("SERVER_SHUTDOWN");
    case RoomDisconnectReason::ParticipantRemoved: return QStringLiteral("PARTICIPANT_REMOVED");
    case RoomDisconnectReason::RoomDeleted: return QStringLiteral("ROOM_DELETED");
    case RoomDisconnectReason::StateMismatch: return QStringLiteral("STATE_MISMATCH");
    case RoomDisconnectReason::JoinFailure: return QStringLiteral("JOIN_FAILURE");
    case RoomDisconnectReason::Migration: return QStringLiteral("MIGRATION");
    case RoomDisconnectReason::SignalClose: return QStringLiteral("SIGNAL_CLOSE");
    case RoomDisconnectReason::RoomClosed: return QStringLiteral("ROOM_CLOSED");
    case RoomDisconnectReason::UserUnavailable: return QStringLiteral("USER_UNAVAILABLE");
    case RoomDisconnectReason::UserRejected: return QStringLiteral("USER_REJECTED");
    case RoomDisconnectReason::SipTrunkFailure: return QStringLiteral("SIP_TRUNK_FAILURE");
    case RoomDisconnectReason::ConnectionTimeout: return QStringLiteral("CONNECTION_TIMEOUT");
    case RoomDisconnectReason::MediaFailure: return QStringLiteral("MEDIA_FAILURE");
    case RoomDisconnectReason::AgentError: return QStringLiteral("AGENT_ERROR");
    }
    // An unnamed value reads as the unknown reason.
    return QStringLiteral("UNKNOWN_REASON");
}

} // namespace lumetra
