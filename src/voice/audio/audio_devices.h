#pragma once
// The computer's audio devices: kind ("audioinput" / "audiooutput"), id and label, with a
// "default" entry per kind standing for the system's default device, and a signal when
// devices come or go.
#include <QList>
#include <QObject>
#include <QString>

#include <memory>

class QMediaDevices;
class QTimer;

namespace lumetra {

struct AudioDeviceInfo
{
    QString kind;  // "audioinput" or "audiooutput"
    QString id;    // "default" for the system default
    QString label;
    bool operator==(const AudioDeviceInfo &) const = default;
};

inline const QString kAudioInput = QStringLiteral("audioinput");
inline const QString kAudioOutput = QStringLiteral("audiooutput");
inline const QString kDefaultDevice = QStringLiteral("default");

class AudioDeviceSource : public QObject
{
    Q_OBJECT
public:
    using QObject::QObject;
    // Inputs first, then outputs; each kind starts with its "default" entry when the
    // system has a device of that kind.
    virtual QList<AudioDeviceInfo> devices() const = 0;
    bool contains(const QString &kind, const QString &id) const;
    // The label of a listed device ("" when it is not listed).
    QString labelOf(const QString &kind, const QString &id) const;
    // The system's default device of a kind by its own id ("default" when the source
    // cannot tell).
    virtual QString defaultId(const QString &kind) const;

signals:
    void changed(); // a device was plugged in or out, or the default changed
};

// The devices Qt Multimedia sees (PulseAudio on Linux). Qt 6.4 keeps its device lists up
// to date on Linux but does not emit QMediaDevices' change signals there, so the list is
// also compared once a second and a difference counts as a change.
class QtAudioDevices final : public AudioDeviceSource
{
    Q_OBJECT
public:
    explicit QtAudioDevices(QObject *parent = nullptr);
    ~QtAudioDevices() override;
    QList<AudioDeviceInfo> devices() const override;
    QString defaultId(const QString &kind) const override;

private:
    void recheck();

    QMediaDevices *m_media;
    QTimer *m_poll;
    QList<AudioDeviceInfo> m_last;
};

// A fixed list, changed by hand: for the file backend and tests. The default of a kind
// is its first listed device other than "default".
class StaticAudioDevices final : public AudioDeviceSource
{
    Q_OBJECT
public:
    explicit StaticAudioDevices(QList<AudioDeviceInfo> devices = {}, QObject *parent = nullptr);
    QList<AudioDeviceInfo> devices() const override { return m_devices; }
    QString defaultId(const QString &kind) const override;
    void setDevices(const QList<AudioDeviceInfo> &devices);

private:
    QList<AudioDeviceInfo> m_devices;
};

} // namespace lumetra
