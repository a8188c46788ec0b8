/*
 * Translates the engine's protobuf enums for disconnect reason, connection state and connection
 * quality into the Room interface's enums, each as an inline switch with a fallback value after
 * it.
 */
#pragma once

#include "Room.h"

#include "participant.pb.h"
#include "room.pb.h"

namespace lumetra {

// The engine's values as the Room interface names them.
namespace proto = livekit::proto;

// Each named engine reason maps one-to-one; UNKNOWN_REASON and any value not listed in the switch
// fall through to Unknown.
inline RoomDisconnectReason mapReason(proto::DisconnectReason reason)
{
    switch (reason) {
    case proto::CLIENT_INITIATED: return RoomDisconnectReason::ClientInitiated;
    case proto::DUPLICATE_IDENTITY: return RoomDisconnectReason::DuplicateIdentity;
    case proto::SERVER_SHUTDOWN: return RoomDisconnectReason::ServerShutdown;
    case proto::PARTICIPANT_REMOVED: return RoomDisconnectReason::ParticipantRemoved;
    case proto::ROOM_DELETED: return RoomDisconnectReason::RoomDeleted;
    case proto::STATE_MISMATCH: return RoomDisconnectReason::StateMismatch;
    case proto::JOIN_FAILURE: return RoomDisconnectReason::JoinFailure;
    case proto::MIGRATION: return RoomDisconnectReason::Migration;
    case proto::SIGNAL_CLOSE: return RoomDisconnectReason::SignalClose;
    case proto::ROOM_CLOSED: return RoomDisconnectReason::RoomClosed;
    case proto::USER_UNAVAILABLE: return RoomDisconnectReason::UserUnavailable;
    case proto::USER_REJECTED: return RoomDisconnectReason::UserRejected;
    case proto::SIP_TRUNK_FAILURE: return RoomDisconnectReason::SipTrunkFailure;
    case proto::CONNECTION_TIMEOUT: return RoomDisconnectReason::ConnectionTimeout;
    case proto::MEDIA_FAILURE: return RoomDisconnectReason::MediaFailure;
    case proto::AGENT_ERROR: return RoomDisconnectReason::AgentError;
    case proto::UNKNOWN_REASON: break;
    }
    return RoomDisconnectReason::Unknown;
}

// Only connected and reconnecting carry over; CONN_DISCONNECTED and any unlisted value become
// Disconnected, so this mapping never yields Connecting.
inline RoomConnectionState mapState(proto::ConnectionState state)
{
    switch (state) {
    case proto::CONN_CONNECTED: return RoomConnectionState::Connected;
    case proto::CONN_RECONNECTING: return RoomConnectionState::Reconnecting;
    case proto::CONN_DISCONNECTED: break;
    }
    return RoomConnectionState::Disconnected;
}

// No case returns Unknown itself; it is reached only by a value outside the four listed qualities.
inline RoomConnectionQuality mapQuality(proto::ConnectionQuality quality)
{
    switch (quality) {
    case proto::QUALITY_EXCELLENT: return RoomConnectionQuality::Excellent;
    case proto::QUALITY_GOOD: return RoomConnectionQuality::Good;
    case proto::QUALITY_POOR: return RoomConnectionQuality::Poor;
    case proto::QUALITY_LOST: return RoomConnectionQuality::Lost;
    }
    return RoomConnectionQuality::Unknown;
}

} // namespace lumetra
