"""The other participant in the voice room tests, on the Python LiveKit SDK.

Driven by JSON lines on stdin; answers and room events are JSON lines on stdout.
Commands:
  {"cmd": "connect", "url": U, "token": T}           -> connected {identity}
  {"cmd": "publish_tone", "freq": F, "dbfs": D, "seconds": S}
                                                       -> published, later tone_done
  {"cmd": "record", "identity": I, "seconds": S}      -> recorded {frames: [[t, rms], ...]}
        t: arrival time (CLOCK_MONOTONIC seconds) of each 10 ms frame of I's audio,
        rms: that frame's RMS relative to full scale
  {"cmd": "stats"}                                     -> stats {jitter_delay, jitter_emitted, jitter_target,
        jitter_minimum, rtt}: the received audio's jitter buffer totals (seconds, summed
        over emitted samples, as WebRTC counts them) and the current round-trip time
  {"cmd": "remove", "url": U, "key": K, "secret": S, "room": R, "identity": I}
                                                       -> removed (RoomService RemoveParticipant)
  {"cmd": "disconnect"}                                -> left
  {"cmd": "quit"}
Unsolicited: participant_connected, participant_disconnected, track_subscribed, disconnected.
Every failure is answered with {"event": "error", "cmd": ..., "message": ...}.
"""
import asyncio
import json
import math
import sys
import time

import numpy as np
from livekit import api, rtc

RATE = 48000
FRAME = 480


def emit(event: str, **fields) -> None:
    sys.stdout.write(json.dumps({"event": event, **fields}) + "\n")
    sys.stdout.flush()


class Peer:
    def __init__(self) -> None:
        self.room = rtc.Room()
        self.audio_tracks: dict[str, rtc.RemoteAudioTrack] = {}
        self.track_waiters: dict[str, asyncio.Event] = {}
        self.tasks: set[asyncio.Task] = set()

        @self.room.on("participant_connected")
        def _joined(p: rtc.RemoteParticipant) -> None:
            emit("participant_connected", identity=p.identity)

        @self.room.on("participant_disconnected")
        def _left(p: rtc.RemoteParticipant) -> None:
            emit("participant_disconnected", identity=p.identity)

        @self.room.on("track_subscribed")
        def _subscribed(track, publication, participant) -> None:
            emit("track_subscribed", identity=participant.identity, kind=int(track.kind))
            if track.kind == rtc.TrackKind.KIND_AUDIO:
                self.audio_tracks[participant.identity] = track
                self.track_waiters.setdefault(participant.identity, asyncio.Event()).set()

        @self.room.on("disconnected")
        def _disconnected(reason) -> None:
            emit("disconnected", reason=rtc.DisconnectReason.Name(reason) if isinstance(reason, int) else str(reason))

    def spawn(self, coro) -> None:
        task = asyncio.get_running_loop().create_task(coro)
        self.tasks.add(task)
        task.add_done_callback(self.tasks.discard)

    async def connect(self, cmd: dict) -> None:
        await self.room.connect(cmd["url"], cmd["token"])
        emit("connected", identity=self.room.local_participant.identity)

    async def publish_tone(self, cmd: dict) -> None:
        source = rtc.AudioSource(RATE, 1, queue_size_ms=100)
        track = rtc.LocalAudioTrack.create_audio_track("tone", source)
        options = rtc.TrackPublishOptions(source=rtc.TrackSource.SOURCE_MICROPHONE)
        await self.room.local_participant.publish_track(track, options)
        emit("published")
        amplitude = 32767.0 * 10 ** (cmd["dbfs"] / 20.0)
        frames = int(round(cmd["seconds"] * 100))
        step = 2 * math.pi * cmd["freq"] / RATE
        phase = 0.0
        for _ in range(frames):
            n = np.arange(FRAME)
            samples = (amplitude * np.sin(phase + step * n)).astype(np.int16)
            phase = (phase + step * FRAME) % (2 * math.pi)
            frame = rtc.AudioFrame(samples.tobytes(), RATE, 1, FRAME)
            await source.capture_frame(frame)
        await source.wait_for_playout()
        emit("tone_done")

    async def record(self, cmd: dict) -> None:
        identity = cmd["identity"]
        waiter = self.track_waiters.setdefault(identity, asyncio.Event())
        deadline = time.monotonic() + cmd["seconds"]
        out = []
        try:
            await asyncio.wait_for(waiter.wait(), timeout=cmd["seconds"])
        except asyncio.TimeoutError:
            emit("recorded", identity=identity, frames=out)
            return
        stream = rtc.AudioStream(self.audio_tracks[identity], sample_rate=RATE, num_channels=1, frame_size_ms=10)
        try:
            while True:
                left = deadline - time.monotonic()
                if left <= 0:
                    break
                try:
                    event = await asyncio.wait_for(stream.__anext__(), timeout=left)
                except (asyncio.TimeoutError, StopAsyncIteration):
                    break
                t = time.monotonic()
                data = np.frombuffer(event.frame.data, dtype=np.int16).astype(np.float64) / 32768.0
                rms = float(np.sqrt(np.mean(data * data))) if data.size else 0.0
                out.append([t, rms])
        finally:
            await stream.aclose()
        emit("recorded", identity=identity, frames=out)

    async def stats(self, cmd: dict) -> None:
        stats = await self.room.get_rtc_stats()
        out = {"jitter_delay": 0.0, "jitter_emitted": 0, "jitter_target": 0.0, "jitter_minimum": 0.0, "rtt": 0.0}
        for s in list(stats.subscriber_stats) + list(stats.publisher_stats):
            kind = s.WhichOneof("stats")
            if kind == "inbound_rtp" and s.inbound_rtp.stream.kind == "audio":
                inbound = s.inbound_rtp.inbound
                out["jitter_delay"] += inbound.jitter_buffer_delay
                out["jitter_emitted"] += inbound.jitter_buffer_emitted_count
                out["jitter_target"] += inbound.jitter_buffer_target_delay
                out["jitter_minimum"] += inbound.jitter_buffer_minimum_delay
            elif kind == "candidate_pair" and s.candidate_pair.candidate_pair.nominated:
                out["rtt"] = max(out["rtt"], s.candidate_pair.candidate_pair.current_round_trip_time)
        emit("stats", **out)

    async def remove(self, cmd: dict) -> None:
        async with api.LiveKitAPI(cmd["url"], cmd["key"], cmd["secret"]) as lk:
            await lk.room.remove_participant(api.RoomParticipantIdentity(room=cmd["room"], identity=cmd["identity"]))
        emit("removed", identity=cmd["identity"])

    async def disconnect(self, cmd: dict) -> None:
        await self.room.disconnect()
        emit("left")

    async def run(self, cmd: dict) -> None:
        try:
            await getattr(self, cmd["cmd"])(cmd)
        except Exception as e:  # reported to the test, which decides
            emit("error", cmd=cmd.get("cmd"), message=f"{type(e).__name__}: {e}")


async def main() -> None:
    peer = Peer()
    loop = asyncio.get_running_loop()
    reader = asyncio.StreamReader()
    await loop.connect_read_pipe(lambda: asyncio.StreamReaderProtocol(reader), sys.stdin)
    emit("ready")
    while True:
        line = await reader.readline()
        if not line:
            break
        try:
            cmd = json.loads(line)
        except json.JSONDecodeError as e:
            emit("error", cmd=None, message=f"bad command: {e}")
            continue
        if cmd.get("cmd") == "quit":
            break
        peer.spawn(peer.run(cmd))
    for task in list(peer.tasks):
        task.cancel()
    try:
        await asyncio.wait_for(peer.room.disconnect(), timeout=5)
    except Exception:
        pass


if __name__ == "__main__":
    asyncio.run(main())
