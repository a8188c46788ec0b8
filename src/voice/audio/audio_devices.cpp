/*
 * Lists audio devices through an abstract source with two implementations: one reads Qt Multimedia
 * and reports changes, the other holds a fixed list set by hand. Lookups scan devices() linearly,
 * so on the Qt source each call queries Qt afresh. Both sources emit changed() only when the new
 * list differs from the one they last held.
 */
#include "audio_devices.h"

#include <QAudioDevice>
#include <QMediaDevices>
#include <QTimer>

namespace lumetra {

bool AudioDeviceSource::contains(const QString &kind, const QString &id) const
{
    for (const AudioDeviceInfo &d : devices()) {
        if (d.kind == kind && d.id == id)
            return true;
    }
    return false;
}

QString AudioDeviceSource::labelOf(const QString &kind, const QString &id) const
{
    for (const AudioDeviceInfo &d : devices()) {
        if (d.kind == kind && d.id == id)
            return d.label;
    }
    return {};
}

// A source that cannot resolve the system default by its own id answers the placeholder id.
QString AudioDeviceSource::defaultId(const QString &) const
{
    return kDefaultDevice;
}

QtAudioDevices::QtAudioDevices(QObject *parent)
    : AudioDeviceSource(parent), m_media(new QMediaDevices(this)), m_poll(new QTimer(this))
{
    // This is the baseline for recheck(); if it started empty, the first poll would see a
    // difference and emit a change that never happened.
    m_last = devices();
    connect(m_media, &QMediaDevices::audioInputsChanged, this, &QtAudioDevices::recheck);
    connect(m_media, &QMediaDevices::audioOutputsChanged, this, &QtAudioDevices::recheck);
    connect(m_poll, &QTimer::timeout, this, &QtAudioDevices::recheck);
    m_poll->start(1000);
}

// Both Qt signals and the one-second poll reach this method. Because it emits only on a real
// difference, a change seen by both paths is reported once.
void QtAudioDevices::recheck()
{
    QList<AudioDeviceInfo> now = devices();
    if (now == m_last)
        return;
    m_last = std::move(now);
    emit changed();
}

QtAudioDevices::~QtAudioDevices() = default;

QList<AudioDeviceInfo> QtAudioDevices::devices() const
{
    QList<AudioDeviceInfo> out;
    // A non-null default gets an extra "default" entry, labelled with that device's description,
    // ahead of the kind's full list.
    const auto add = [&](const QString &kind, const QAudioDevice &def, const QList<QAudioDevice> &list) {
        if (!def.isNull())
            out.append({kind, kDefaultDevice, def.description()});
        for (const QAudioDevice &d : list)
            out.append({kind, QString::fromUtf8(d.id()), d.description()});
    };
    add(kAudioInput, QMediaDevices::defaultAudioInput(), QMediaDevices::audioInputs());
    add(kAudioOutput, QMediaDevices::defaultAudioOutput(), QMediaDevices::audioOutputs());
    return out;
}

QString QtAudioDevices::defaultId(const QString &kind) const
{
    const QAudioDevice d = kind == kAudioInput ? QMediaDevices::defaultAudioInput() : QMediaDevices::defaultAudioOutput();
    // A null default, meaning no device of that kind, yields the placeholder id.
    return d.isNull() ? kDefaultDevice : QString::fromUtf8(d.id());
}

QString StaticAudioDevices::defaultId(const QString &kind) const
{
    // For example, entries (input, "default"), (input, "mic1") and (input, "mic2") give "mic1". A
    // kind with only a "default" entry, or with no entry at all, gives "default".
    for (const AudioDeviceInfo &d : m_devices) {
        if (d.kind == kind && d.id != kDefaultDevice)
            return d.id;
    }
    return kDefaultDevice;
}

StaticAudioDevices::StaticAudioDevices(QList<AudioDeviceInfo> devices, QObject *parent)
    : AudioDeviceSource(parent), m_devices(std::move(devices))
{
}

void StaticAudioDevices::setDevices(const QList<AudioDeviceInfo> &devices)
{
    if (devices == m_devices)
        return;
    m_devices = devices;
    emit changed();
}

} // namespace lumetra
