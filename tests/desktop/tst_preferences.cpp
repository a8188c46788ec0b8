/*
 * Tests Preferences over an in-memory or file key-value store. Loading accepts any stored text,
 * falls back to defaults member by member, clamps ranges and migrates the legacy noiseSuppression
 * flag, all without writing. Each setter emits only its own notify signal. All changes made in one
 * event-loop turn are stored as one write of the whole twelve-member record in fixed order. Failed
 * reads give the defaults, a failed write is ignored and the next change writes again, and
 * FileKeyValueStore is checked for round trips, refused key names and a folder that cannot be
 * created.
 */
#include "KeyValueStore.h"
#include "Preferences.h"

#include <QJsonDocument>
#include <QJsonObject>
#include <QMetaProperty>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>

using namespace lumetra;

namespace {

// The one store key under which the whole record is kept.
const QString Key = QString::fromLatin1(Preferences::StorageKey);

// The record expected when nothing valid is stored; the other expectations are built from it with
// with().
QJsonObject defaults()
{
    return QJsonObject{
        {"closeToTray", true},       {"notifications", false},   {"echoCancellation", true},
        {"noiseMode", "strong"},     {"noiseStrength", 40},      {"voiceHotkeys", false},
        {"microphoneHotkey", "F9"},  {"audioHotkey", "F10"},     {"microphoneGain", 100},
        {"checkUpdates", true},      {"audioinput", "default"},  {"audiooutput", "default"},
    };
}

// Works on a copy of o, where each member of changes replaces or adds one member. For example,
// with(defaults(), {{"microphoneGain", 200}}) differs from the defaults only in the gain.
QJsonObject with(QJsonObject o, const QJsonObject &changes)
{
    for (auto it = changes.begin(); it != changes.end(); ++it)
        o.insert(it.key(), it.value());
    return o;
}

// Invalid JSON or a value that is not an object gives an empty object, so a comparison fails
// cleanly instead of crashing.
QJsonObject parsed(const QByteArray &json)
{
    return QJsonDocument::fromJson(json).object();
}

} // namespace

class PreferencesTest : public QObject
{
    Q_OBJECT
private slots:
    void load_data()
    {
        QTest::addColumn<QByteArray>("stored"); // empty: nothing stored
        QTest::addColumn<QJsonObject>("expected");

        const QJsonObject d = defaults();
        QTest::newRow("nothing stored") << QByteArray() << d;
        // Any top-level value that is not a JSON object, and also an empty object, yields the full
        // defaults.
        QTest::newRow("not JSON") << QByteArray("{closeToTray: false") << d;
        QTest::newRow("null") << QByteArray("null") << d;
        QTest::newRow("number") << QByteArray("42") << d;
        QTest::newRow("text") << QByteArray("\"{}\"") << d;
        QTest::newRow("boolean") << QByteArray("false") << d;
        QTest::newRow("array") << QByteArray("[{\"closeToTray\":false}]") << d;
        QTest::newRow("empty object") << QByteArray("{}") << d;

        const QJsonObject custom{
            {"closeToTray", false},          {"notifications", true},      {"echoCancellation", false},
            {"noiseMode", "standard"},       {"noiseStrength", 35},        {"voiceHotkeys", true},
            {"microphoneHotkey", "Ctrl+Shift+M"}, {"audioHotkey", "Alt+`"}, {"microphoneGain", 150},
            {"checkUpdates", false},         {"audioinput", "mic-2"},      {"audiooutput", "hdmi"},
        };
        QTest::newRow("every member valid") << QJsonDocument(custom).toJson() << custom;

        // Gain is clamped to 0..200, so 250 becomes 200 and -5 becomes 0. A string is not
        // converted to a number; it is ignored and the default stays.
        QTest::newRow("gain above range") << QByteArray(R"({"microphoneGain":250})") << with(d, {{"microphoneGain", 200}});
        QTest::newRow("gain below range") << QByteArray(R"({"microphoneGain":-5})") << with(d, {{"microphoneGain", 0}});
        QTest::newRow("gain as text") << QByteArray(R"({"microphoneGain":"150"})") << d;
        // Strength is capped at 100, but a fraction inside the range is kept as it is: 37.5 stays
        // 37.5.
        QTest::newRow("strength above range") << QByteArray(R"({"noiseStrength":100.5})") << with(d, {{"noiseStrength", 100}});
        QTest::newRow("strength not rounded") << QByteArray(R"({"noiseStrength":37.5})") << with(d, {{"noiseStrength", 37.5}});
        // noiseMode accepts only listed names in exact case; anything else keeps the default
        // strong.
        QTest::newRow("mode unlisted") << QByteArray(R"({"noiseMode":"loud"})") << d;
        QTest::newRow("mode number") << QByteArray(R"({"noiseMode":2})") << d;
        QTest::newRow("mode wrong case") << QByteArray(R"({"noiseMode":"Off"})") << d;
        // Members are judged one by one, so a bad closeToTray does not stop notifications from
        // being read.
        QTest::newRow("closeToTray null") << QByteArray(R"({"closeToTray":null,"notifications":true})")
                                          << with(d, {{"notifications", true}});
        QTest::newRow("audioinput number") << QByteArray(R"({"audioinput":3})") << d;
        QTest::newRow("hotkey boolean") << QByteArray(R"({"microphoneHotkey":true,"audioHotkey":"F7"})")
                                        << with(d, {{"audioHotkey", "F7"}});
        QTest::newRow("unknown members dropped") << QByteArray(R"({"theme":"light","voiceHotkeys":true})")
                                                 << with(d, {{"voiceHotkeys", true}});

        // Only a boolean false noiseSuppression turns into mode off, and only when noiseMode is
        // absent. A valid noiseMode wins over the flag, while a non-string or null one leaves the
        // default strong rather than off.
        QTest::newRow("legacy off alone") << QByteArray(R"({"noiseSuppression":false})") << with(d, {{"noiseMode", "off"}});
        QTest::newRow("legacy off, mode standard") << QByteArray(R"({"noiseSuppression":false,"noiseMode":"standard"})")
                                                   << with(d, {{"noiseMode", "standard"}});
        QTest::newRow("legacy off, mode number") << QByteArray(R"({"noiseSuppression":false,"noiseMode":7})") << d;
        QTest::newRow("legacy off, mode null") << QByteArray(R"({"noiseSuppression":false,"noiseMode":null})") << d;
        QTest::newRow("legacy on") << QByteArray(R"({"noiseSuppression":true})") << d;
        QTest::newRow("legacy as text") << QByteArray(R"({"noiseSuppression":"false"})") << d;
        QTest::newRow("legacy zero") << QByteArray(R"({"noiseSuppression":0})") << d;
    }

    void load()
    {
        QFETCH(QByteArray, stored);
        QFETCH(QJsonObject, expected);
        MemoryKeyValueStore store;
        // An empty row means no key at all, not a key holding an empty value.
        if (!stored.isEmpty())
            store.values.insert(Key, stored);
        Preferences prefs(&store);
        QCOMPARE(parsed(prefs.toJson()), expected);
        // Typed reads agree with the record.
        QCOMPARE(prefs.noiseMode(), expected.value("noiseMode").toString());
        QCOMPARE(prefs.microphoneGain(), expected.value("microphoneGain").toDouble());
        QCOMPARE(prefs.closeToTray(), expected.value("closeToTray").toBool());
        // Loading never writes, whatever it found.
        QCoreApplication::processEvents();
        QCOMPARE(store.writes, 0);
        // The stored bytes stay as they were, even when they were invalid or in the legacy form.
        if (!stored.isEmpty())
            QCOMPARE(store.values.value(Key), stored);
    }

    void unreadableStoreGivesDefaults()
    {
        MemoryKeyValueStore store;
        store.values.insert(Key, R"({"closeToTray":false})");
        // With failReads set the store reports the key as unreadable, so the stored closeToTray
        // false is never seen.
        store.failReads = true;
        Preferences prefs(&store);
        QCOMPARE(parsed(prefs.toJson()), defaults());
    }

    void recordIsWrittenInFieldOrder()
    {
        MemoryKeyValueStore store;
        Preferences prefs(&store);
        const QByteArray json = prefs.toJson();
        const QStringList order{"closeToTray", "notifications", "echoCancellation", "noiseMode", "noiseStrength",
                                "voiceHotkeys", "microphoneHotkey", "audioHotkey", "microphoneGain",
                                "checkUpdates", "audioinput", "audiooutput"};
        // Each name must appear after the previous one in the bytes. Searching for the quoted name
        // followed by a colon avoids matching a value. Starting last at -1 also catches a missing
        // name, since indexOf then returns -1.
        qsizetype last = -1;
        for (const QString &name : order) {
            const qsizetype at = json.indexOf('"' + name.toLatin1() + "\":");
            QVERIFY2(at > last, qPrintable(name));
            last = at;
        }
        // Exactly the twelve known members, nothing more.
        QCOMPARE(parsed(json).size(), 12);
    }

    void changesInOneTurnWriteOnce()
    {
        MemoryKeyValueStore store;
        Preferences prefs(&store);
        QSignalSpy gain(&prefs, &Preferences::microphoneGainChanged);
        prefs.setMicrophoneGain(120);
        prefs.setMicrophoneGain(130);
        prefs.setMicrophoneGain(140);
        // Each setter call signals at once, but storing is deferred to the event loop.
        QCOMPARE(gain.size(), 3);
        QCOMPARE(store.writes, 0); // not inside the turn
        QTRY_COMPARE(store.writes, 1);
        // One more turn shows the three changes were not stored as separate writes.
        QCoreApplication::processEvents();
        QCOMPARE(store.writes, 1);
        // The single write carries the last value, 140.
        QCOMPARE(parsed(store.values.value(Key)).value("microphoneGain").toDouble(), 140.0);
        // A later turn writes again.
        prefs.setNotifications(true);
        QTRY_COMPARE(store.writes, 2);
    }

    void firstChangeRewritesLegacyRecordWhole()
    {
        MemoryKeyValueStore store;
        // A legacy flag, an unknown member and an out-of-range gain together.
        store.values.insert(Key, R"({"noiseSuppression":false,"future":1,"microphoneGain":250})");
        {
            Preferences prefs(&store);
            QCOMPARE(prefs.noiseMode(), QStringLiteral("off"));
            prefs.setCheckUpdates(false);
            QTRY_COMPARE(store.writes, 1);
        }
        const QJsonObject written = parsed(store.values.value(Key));
        QVERIFY(!written.contains("noiseSuppression"));
        QVERIFY(!written.contains("future"));
        // The rewrite is the whole normalized record: legacy and unknown members are gone, the
        // gain is clamped to 200 and mode off is kept.
        QCOMPARE(written, with(defaults(), {{"noiseMode", "off"}, {"checkUpdates", false}, {"microphoneGain", 200}}));
        // The next start reads the new form; no migration involved any more.
        Preferences again(&store);
        QCOMPARE(again.noiseMode(), QStringLiteral("off"));
        again.setNoiseMode("strong");
        QTRY_COMPARE(store.writes, 2);
        Preferences third(&store);
        QCOMPARE(third.noiseMode(), QStringLiteral("strong"));
    }

    void failingWriteIsIgnoredAndRetriedByTheNextChange()
    {
        MemoryKeyValueStore store;
        // With failWrites set, each attempt is still counted in writes, but nothing is stored.
        store.failWrites = true;
        Preferences prefs(&store);
        prefs.setAudioinput("usb-mic");
        QTRY_COMPARE(store.writes, 1);
        // The value held in memory survives the failed write.
        QCOMPARE(prefs.audioinput(), QStringLiteral("usb-mic"));
        QVERIFY(!store.values.contains(Key));
        store.failWrites = false;
        // The next change writes the whole record, so audioinput, which failed to store earlier,
        // arrives with it.
        prefs.setAudiooutput("hdmi");
        QTRY_COMPARE(store.writes, 2);
        const QJsonObject written = parsed(store.values.value(Key));
        QCOMPARE(written.value("audioinput").toString(), QStringLiteral("usb-mic"));
        QCOMPARE(written.value("audiooutput").toString(), QStringLiteral("hdmi"));
    }

    void eachFieldNotifiesOnlyItsOwnSignal_data()
    {
        QTest::addColumn<QString>("name");
        QTest::addColumn<QVariant>("value");
        QTest::newRow("closeToTray") << "closeToTray" << QVariant(false);
        QTest::newRow("notifications") << "notifications" << QVariant(true);
        QTest::newRow("echoCancellation") << "echoCancellation" << QVariant(false);
        QTest::newRow("noiseMode") << "noiseMode" << QVariant("standard");
        QTest::newRow("noiseStrength") << "noiseStrength" << QVariant(55.0);
        QTest::newRow("voiceHotkeys") << "voiceHotkeys" << QVariant(true);
        QTest::newRow("microphoneHotkey") << "microphoneHotkey" << QVariant("Ctrl+F9");
        QTest::newRow("audioHotkey") << "audioHotkey" << QVariant("Shift+F10");
        QTest::newRow("microphoneGain") << "microphoneGain" << QVariant(0.0);
        QTest::newRow("checkUpdates") << "checkUpdates" << QVariant(false);
        QTest::newRow("audioinput") << "audioinput" << QVariant("mic");
        QTest::newRow("audiooutput") << "audiooutput" << QVariant("out");
    }

    void eachFieldNotifiesOnlyItsOwnSignal()
    {
        QFETCH(QString, name);
        QFETCH(QVariant, value);
        MemoryKeyValueStore store;
        Preferences prefs(&store);
        const QMetaObject *mo = prefs.metaObject();
        QList<QSharedPointer<QSignalSpy>> spies;
        int target = -1;
        // Walks only the properties Preferences declares itself, starting at propertyOffset, with
        // one spy per notify signal. It also remembers which spy belongs to the property named in
        // the row.
        for (int i = mo->propertyOffset(); i < mo->propertyCount(); ++i) {
            const QMetaProperty p = mo->property(i);
            if (name == QLatin1String(p.name()))
                target = int(spies.size());
            spies.append(QSharedPointer<QSignalSpy>::create(&prefs, p.notifySignal()));
        }
        QVERIFY(target >= 0);
        QVERIFY(prefs.setProperty(name.toLatin1(), value));
        for (int i = 0; i < spies.size(); ++i)
            QCOMPARE(spies[i]->size(), i == target ? 1 : 0);
        QCOMPARE(prefs.property(name.toLatin1()), value);
        // Assigning the same value again changes nothing and notifies nobody.
        QVERIFY(prefs.setProperty(name.toLatin1(), value));
        QCOMPARE(spies[target]->size(), 1);
        // The change is stored in one write, and assigning the same value again adds none.
        QTRY_COMPARE(store.writes, 1);
        QCOMPARE(parsed(store.values.value(Key)).value(name).toVariant(), value);
    }

    void fileStoreRoundTripAndFailures()
    {
        QTemporaryDir dir;
        // The nested folder does not exist yet, so the first write has to create it.
        FileKeyValueStore store(dir.path() + "/nested/app");
        // read gives an empty result, tested as false, for a key that was never written.
        QVERIFY(!store.read(Key));
        QVERIFY(store.write(Key, "{\"a\":1}"));
        QCOMPARE(store.read(Key).value(), QByteArray("{\"a\":1}"));
        // A second write replaces the content rather than appending to it.
        QVERIFY(store.write(Key, "{}"));
        QCOMPARE(store.read(Key).value(), QByteArray("{}"));
        QVERIFY(store.remove(Key));
        QVERIFY(!store.read(Key));
        // Key names that climb out of the folder, name a subfolder, start with a dot or are empty
        // are all refused.
        for (const char *bad : {"../escape", "a/b", ".hidden", ""})
            QVERIFY2(!store.write(QString::fromLatin1(bad), "x"), bad);

        // A folder that cannot be created: writes fail, preferences carry on.
        QFile blocker(dir.path() + "/file");
        // A plain file where the folder should be makes creating the store's folder impossible.
        QVERIFY(blocker.open(QIODevice::WriteOnly));
        blocker.close();
        FileKeyValueStore broken(dir.path() + "/file/sub");
        QVERIFY(!broken.write(Key, "{}"));
        Preferences prefs(&broken);
        // The change is kept in memory even though its write fails.
        prefs.setNotifications(true);
        QCoreApplication::processEvents();
        QVERIFY(prefs.notifications());
    }
};

QTEST_GUILESS_MAIN(PreferencesTest)
#include "tst_preferences.moc"
