/*
 * Preferences loads one JSON record from the store in its constructor. A member is taken only when
 * its JSON type matches; otherwise the default stays. Numbers are then clamped, an unknown noise
 * mode is reset and the old on/off switch is migrated. Each setter goes through assign, which
 * emits that field's signal and queues at most one save per event-loop turn. save writes toJson,
 * which builds the members by hand in a fixed order.
 */
#include "Preferences.h"

#include "KeyValueStore.h"

#include <QJsonDocument>
#include <QJsonObject>
#include <QJsonValue>

#include <algorithm>

namespace lumetra {

namespace {

// An absent member or one of the wrong type keeps the fallback, so "closeToTray": "yes" leaves
// true.
bool readBool(const QJsonObject &o, const char *name, bool fallback)
{
    const QJsonValue v = o.value(QLatin1String(name));
    return v.isBool() ? v.toBool() : fallback;
}

double readNumber(const QJsonObject &o, const char *name, double fallback)
{
    const QJsonValue v = o.value(QLatin1String(name));
    // isDouble holds for every JSON number, integers such as 40 included.
    return v.isDouble() ? v.toDouble() : fallback;
}

QString readText(const QJsonObject &o, const char *name, const QString &fallback)
{
    const QJsonValue v = o.value(QLatin1String(name));
    return v.isString() ? v.toString() : fallback;
}

// Writes `name` and its value into `out` as one JSON member.
void member(QByteArray &out, const char *name, const QJsonValue &value)
{
    // out starts as "{", so a size above 1 means a member is already there and needs a comma
    // before the next one.
    if (out.size() > 1)
        out += ',';
    // Serialises a one-member object compactly, e.g. {"noiseStrength":40}. mid(1).chopped(1) then
    // strips the braces, leaving "noiseStrength":40 with JSON escaping already applied to strings.
    out += QJsonDocument(QJsonObject{{QLatin1String(name), value}}).toJson(QJsonDocument::Compact).mid(1).chopped(1);
}

} // namespace

Preferences::Preferences(KeyValueStore *store, QObject *parent) : QObject(parent), m_store(store)
{
    // load assigns the fields directly, so loading emits no signals and queues no save. Loaded
    // values are only written back after the first change.
    load();
}

void Preferences::load()
{
    // Without a store the defaults stay, and save() writes nothing.
    std::optional<QByteArray> text = m_store ? m_store->read(QLatin1String(StorageKey)) : std::nullopt;
    if (!text)
        return; // nothing stored (or unreadable): the defaults
    QJsonParseError error{};
    const QJsonDocument doc = QJsonDocument::fromJson(*text, &error);
    if (error.error != QJsonParseError::NoError || !doc.isObject())
        return; // not JSON, null, a scalar or an array: the defaults
    const QJsonObject o = doc.object();

    // Each read passes the current field as its fallback, so a missing member keeps the default
    // from the class.
    m_closeToTray = readBool(o, "closeToTray", m_closeToTray);
    m_notifications = readBool(o, "notifications", m_notifications);
    m_echoCancellation = readBool(o, "echoCancellation", m_echoCancellation);
    m_noiseMode = readText(o, "noiseMode", m_noiseMode);
    m_noiseStrength = readNumber(o, "noiseStrength", m_noiseStrength);
    m_voiceHotkeys = readBool(o, "voiceHotkeys", m_voiceHotkeys);
    m_microphoneHotkey = readText(o, "microphoneHotkey", m_microphoneHotkey);
    m_audioHotkey = readText(o, "audioHotkey", m_audioHotkey);
    m_microphoneGain = readNumber(o, "microphoneGain", m_microphoneGain);
    m_checkUpdates = readBool(o, "checkUpdates", m_checkUpdates);
    m_audioinput = readText(o, "audioinput", m_audioinput);
    m_audiooutput = readText(o, "audiooutput", m_audiooutput);

    // These limits apply to loaded values, e.g. a gain of 250 becomes 200 and a strength of -5
    // becomes 0; the setters store what they are given.
    m_microphoneGain = std::clamp(m_microphoneGain, 0.0, 200.0);
    m_noiseStrength = std::clamp(m_noiseStrength, 0.0, 100.0);
    // Any other text, e.g. "medium", becomes "strong".
    if (m_noiseMode != QLatin1String("off") && m_noiseMode != QLatin1String("standard")
        && m_noiseMode != QLatin1String("strong"))
        m_noiseMode = QStringLiteral("strong");
    // Records from before the three noise modes only had an on/off switch.
    const QJsonValue legacy = o.value(QLatin1String("noiseSuppression"));
    // Only a record without noiseMode and with noiseSuppression false becomes "off".
    // {"noiseSuppression":true} or a record with neither member keeps "strong".
    if (!o.contains(QLatin1String("noiseMode")) && legacy.isBool() && !legacy.toBool())
        m_noiseMode = QStringLiteral("off");
}

QByteArray Preferences::toJson() const
{
    // QJsonObject sorts its keys; the record keeps its own member order.
    QByteArray out("{");
    // Produces compact JSON with no whitespace, e.g.
    // {"closeToTray":true,"notifications":false,...}.
    member(out, "closeToTray", m_closeToTray);
    member(out, "notifications", m_notifications);
    member(out, "echoCancellation", m_echoCancellation);
    member(out, "noiseMode", m_noiseMode);
    member(out, "noiseStrength", m_noiseStrength);
    member(out, "voiceHotkeys", m_voiceHotkeys);
    member(out, "microphoneHotkey", m_microphoneHotkey);
    member(out, "audioHotkey", m_audioHotkey);
    member(out, "microphoneGain", m_microphoneGain);
    member(out, "checkUpdates", m_checkUpdates);
    member(out, "audioinput", m_audioinput);
    member(out, "audiooutput", m_audiooutput);
    out += '}';
    return out;
}

template <typename T>
void Preferences::assign(T &field, const T &value, void (Preferences::*changed)())
{
    // An equal value emits nothing and queues no save; doubles are compared exactly.
    if (field == value)
        return;
    field = value;
    // The signal fires at once, while the write happens only on a later turn.
    emit(this->*changed)();
    scheduleSave();
}

void Preferences::scheduleSave()
{
    // Several setters in one turn share one queued save, which writes the final state of all
    // fields.
    if (m_savePending)
        return;
    m_savePending = true;
    // The queued call runs save() on a later turn of the event loop.
    QMetaObject::invokeMethod(this, &Preferences::save, Qt::QueuedConnection);
}

void Preferences::save()
{
    // The flag is cleared first so that any later change queues a fresh save.
    m_savePending = false;
    if (m_store)
        m_store->write(QLatin1String(StorageKey), toJson()); // a failure is ignored; the next change retries
}

void Preferences::setCloseToTray(bool v) { assign(m_closeToTray, v, &Preferences::closeToTrayChanged); }
void Preferences::setNotifications(bool v) { assign(m_notifications, v, &Preferences::notificationsChanged); }
void Preferences::setEchoCancellation(bool v) { assign(m_echoCancellation, v, &Preferences::echoCancellationChanged); }
void Preferences::setNoiseMode(const QString &v) { assign(m_noiseMode, v, &Preferences::noiseModeChanged); }
void Preferences::setNoiseStrength(double v) { assign(m_noiseStrength, v, &Preferences::noiseStrengthChanged); }
void Preferences::setVoiceHotkeys(bool v) { assign(m_voiceHotkeys, v, &Preferences::voiceHotkeysChanged); }
void Preferences::setMicrophoneHotkey(const QString &v) { assign(m_microphoneHotkey, v, &Preferences::microphoneHotkeyChanged); }
void Preferences::setAudioHotkey(const QString &v) { assign(m_audioHotkey, v, &Preferences::audioHotkeyChanged); }
void Preferences::setMicrophoneGain(double v) { assign(m_microphoneGain, v, &Preferences::microphoneGainChanged); }
void Preferences::setCheckUpdates(bool v) { assign(m_checkUpdates, v, &Preferences::checkUpdatesChanged); }
void Preferences::setAudioinput(const QString &v) { assign(m_audioinput, v, &Preferences::audioinputChanged); }
void Preferences::setAudiooutput(const QString &v) { assign(m_audiooutput, v, &Preferences::audiooutputChanged); }

} // namespace lumetra
