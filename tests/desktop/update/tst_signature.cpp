// minisign signatures made by Debian's minisign during the test run, checked
// with the program's own verifier.
#include "Minisign.h"
#include "releasekit.h"

#include <QTemporaryDir>
#include <QTest>

using namespace lumetra;
using namespace lumetra::test;

namespace {

// Expected text when the signature over the package does not verify; the rows for tampered data, a
// switched algorithm tag and a foreign signature under the program's key id all share it.
const QString kMismatch = QStringLiteral("Подпись обновления не сходится: пакет изменён или повреждён.");
// Expected text for signature files whose structure cannot be read: wrong line count, bad Base64,
// wrong lengths or a missing trusted comment prefix.
const QString kMalformed = QStringLiteral("Подпись обновления повреждена.");
// Expected text when the package signature holds but the global signature over the trusted comment
// fails.
const QString kComment = QStringLiteral("Подпись доверенного комментария обновления не сходится.");

// The signature file with line `index` (0-based) replaced.
QByteArray withLine(const QByteArray &sig, int index, const QByteArray &line)
{
    // split keeps a trailing empty element when the file ends in a newline, so join gives back the
    // same ending; index must name an existing line.
    QList<QByteArray> lines = sig.split('\n');
    lines[index] = line;
    return lines.join('\n');
}

// The signature file with the decoded second line changed by `edit`.
template <typename F>
QByteArray withSignatureBytes(const QByteArray &sig, F edit)
{
    QByteArray raw = QByteArray::fromBase64(sig.split('\n').at(1));
    edit(raw);
    return withLine(sig, 1, raw.toBase64());
}

} // namespace

class SignatureTest : public QObject
{
    Q_OBJECT

    QTemporaryDir m_dir;
    // The 22-byte text repeated 500 times gives an 11000-byte package; rows use it or copies with
    // one byte changed or added.
    QByteArray m_package = QByteArray("#!/bin/sh\necho update\n").repeated(500);
    // Public key file texts: A is the key every verification row checks against, B signs the
    // foreign-key fixture.
    QByteArray m_pubA, m_pubB;
    // Three signatures of the same package: m_sigHashed and m_sigOtherKey use the hashed mode
    // (false), m_sigLegacy the mode passed true, as the tag checks at the end of initTestCase
    // confirm.
    QByteArray m_sigHashed, m_sigLegacy, m_sigOtherKey;

private slots:
    void initTestCase()
    {
        // A failed check in initTestCase stops the whole run, so no data function ever sees empty
        // fixtures.
        QVERIFY(m_dir.isValid());
        QString failure;
        // makeKeyPair returns the public key file text, or empty with a reason in failure; the
        // secret key lands in the same directory, read later as a/minisign.key.
        m_pubA = makeKeyPair(m_dir.filePath(QStringLiteral("a")), &failure);
        QVERIFY2(!m_pubA.isEmpty(), qPrintable(failure));
        m_pubB = makeKeyPair(m_dir.filePath(QStringLiteral("b")), &failure);
        QVERIFY2(!m_pubB.isEmpty(), qPrintable(failure));
        const QString file = m_dir.filePath(QStringLiteral("package"));
        QVERIFY(writeFile(file, m_package));
        // The third argument picks the mode; the comment text becomes the trusted comment that the
        // global signature covers.
        m_sigHashed = sign(file, m_dir.filePath(QStringLiteral("a")), false, QStringLiteral("lumetra 0.1.52"), &failure);
        QVERIFY2(!m_sigHashed.isEmpty(), qPrintable(failure));
        m_sigLegacy = sign(file, m_dir.filePath(QStringLiteral("a")), true, QStringLiteral("lumetra 0.1.52"), &failure);
        QVERIFY2(!m_sigLegacy.isEmpty(), qPrintable(failure));
        m_sigOtherKey = sign(file, m_dir.filePath(QStringLiteral("b")), false, QStringLiteral("lumetra 0.1.52"), &failure);
        QVERIFY2(!m_sigOtherKey.isEmpty(), qPrintable(failure));
        // The two algorithms really are the two kinds.
        QCOMPARE(QByteArray::fromBase64(m_sigHashed.split('\n').at(1)).left(2), QByteArray("ED"));
        QCOMPARE(QByteArray::fromBase64(m_sigLegacy.split('\n').at(1)).left(2), QByteArray("Ed"));
    }

    void publicKeyForms_data()
    {
        QTest::addColumn<QByteArray>("text");
        QTest::addColumn<bool>("valid");
        const QByteArray line = m_pubA.split('\n').at(1);
        QTest::newRow("file text") << m_pubA << true;
        // The whole file Base64-encoded once more is the one-line form the build setting carries.
        QTest::newRow("file text, Base64 as a whole (build setting)") << m_pubA.toBase64() << true;
        QTest::newRow("bare key line") << line << true;
        QTest::newRow("empty") << QByteArray() << false;
        QTest::newRow("garbage") << QByteArray("not a key") << false;
        // A secret key file must be refused, not read as a public key.
        QTest::newRow("secret key file") << readFile(m_dir.filePath(QStringLiteral("a/minisign.key"))) << false;
        // 40 characters decode to 30 bytes, short of the 42 a key record needs: 2 tag bytes, 8 key
        // id bytes and the 32-byte key checked in publicKeyForms.
        QTest::newRow("key line cut short") << line.left(40) << false;
        // Keeps the id and key bytes but swaps the "Ed" tag for "Xd", so only the algorithm check
        // can refuse it.
        QTest::newRow("other algorithm tag")
            << QByteArray("Xd" + QByteArray::fromBase64(line).mid(2)).toBase64() << false;
    }

    void publicKeyForms()
    {
        QFETCH(QByteArray, text);
        QFETCH(bool, valid);
        const auto key = minisign::parsePublicKey(text);
        QCOMPARE(key.has_value(), valid);
        if (valid) {
            // Same key id as minisign prints in the key's comment line.
            QVERIFY(m_pubA.contains(minisign::keyIdText(key->keyId).toLatin1()));
            QCOMPARE(key->key.size(), 32);
        }
    }

    void buildSettingIs152Characters()
    {
        // 152 Base64 characters encode a key file text of 112 to 114 bytes; a key file format of
        // any other length fails here.
        QCOMPARE(m_pubA.toBase64().size(), 152);
    }

    void verification_data()
    {
        QTest::addColumn<QByteArray>("data");
        QTest::addColumn<QByteArray>("signature");
        QTest::addColumn<QString>("expected"); // empty: verifies; "*": any refusal naming the key

        QByteArray tampered = m_package;
        // Flipping the lowest bit of byte 10 keeps the length, so only the signature check can
        // notice.
        tampered[10] = tampered[10] ^ 1;
        // One extra byte at the end, with every earlier byte unchanged.
        QByteArray longer = m_package + "\n";

        QTest::newRow("good ED (hash of the file)") << m_package << m_sigHashed << QString();
        QTest::newRow("good Ed (the file itself)") << m_package << m_sigLegacy << QString();
        // Verification must accept the same signature file with CRLF line endings.
        QTest::newRow("signature line ending CRLF")
            << m_package << QByteArray(m_sigHashed).replace("\n", "\r\n") << QString();
        // B's key id differs from A's, so the refusal names the key; "*" accepts any such text.
        QTest::newRow("wrong key id (signed by another key)") << m_package << m_sigOtherKey << QStringLiteral("*");
        QTest::newRow("another key's signature under the program's key id")
            << m_package
            << withSignatureBytes(m_sigOtherKey, [this](QByteArray &raw) {
                   // Bytes 2 to 9 of both records are the key id; copying A's id into B's
                   // signature passes the id check, so the refusal must come from the signature
                   // itself.
                   raw.replace(2, 8, QByteArray::fromBase64(m_pubA.split('\n').at(1)).mid(2, 8));
               })
            << kMismatch;
        QTest::newRow("tampered file, ED") << tampered << m_sigHashed << kMismatch;
        QTest::newRow("tampered file, Ed") << tampered << m_sigLegacy << kMismatch;
        QTest::newRow("file with a byte added") << longer << m_sigHashed << kMismatch;
        // With the tag changed to "Ed" the package itself is checked against a signature made over
        // its hash, which must fail as a mismatch, not as an unknown algorithm.
        QTest::newRow("algorithm switched from ED to Ed")
            << m_package << withSignatureBytes(m_sigHashed, [](QByteArray &raw) { raw[1] = 'd'; }) << kMismatch;
        QTest::newRow("tampered trusted comment")
            << m_package << withLine(m_sigHashed, 2, "trusted comment: lumetra 9.9.9") << kComment;
        QTest::newRow("tampered global signature")
            << m_package
            << withLine(m_sigHashed, 3, [this] {
                   QByteArray raw = QByteArray::fromBase64(m_sigHashed.split('\n').at(3));
                   // Flipping one bit of the first global signature byte leaves the trusted
                   // comment and package signature untouched.
                   raw[0] = char(raw[0] ^ 1);
                   return raw.toBase64();
               }())
            << kComment;
        QTest::newRow("malformed: empty") << m_package << QByteArray() << kMalformed;
        QTest::newRow("malformed: three lines")
            << m_package << m_sigHashed.split('\n').mid(0, 3).join('\n') << kMalformed;
        QTest::newRow("malformed: signature not Base64") << m_package << withLine(m_sigHashed, 1, "%%%%") << kMalformed;
        // Chopping one byte leaves a record one byte short of its fixed length.
        QTest::newRow("malformed: signature too short")
            << m_package << withSignatureBytes(m_sigHashed, [](QByteArray &raw) { raw.chop(1); }) << kMalformed;
        QTest::newRow("malformed: no trusted comment line")
            << m_package << withLine(m_sigHashed, 2, "comment: lumetra") << kMalformed;
        // "AAAA" decodes to only three bytes, far below a signature's length.
        QTest::newRow("malformed: global signature too short")
            << m_package << withLine(m_sigHashed, 3, "AAAA") << kMalformed;
        QTest::newRow("unknown algorithm")
            << m_package << withSignatureBytes(m_sigHashed, [](QByteArray &raw) { raw[0] = 'X'; })
            << QStringLiteral("Подпись обновления сделана неизвестным алгоритмом.");
        // A public key file has only two lines and must be refused as malformed.
        QTest::newRow("a public key instead of a signature") << m_package << m_pubA << kMalformed;
    }

    void verification()
    {
        QFETCH(QByteArray, data);
        QFETCH(QByteArray, signature);
        QFETCH(QString, expected);
        // Every row is checked against key A, so the rows signed by B exercise the foreign-key
        // path.
        const auto key = minisign::parsePublicKey(m_pubA);
        QVERIFY(key);
        const QString result = minisign::verify(*key, data, signature);
        // For "*" the text must open with the foreign-key phrase and contain A's id as keyIdText
        // renders it; other rows compare exactly, empty meaning success.
        if (expected == QLatin1String("*")) {
            QVERIFY2(result.startsWith(QStringLiteral("Обновление подписано другим ключом")), qPrintable(result));
            QVERIFY(result.contains(minisign::keyIdText(key->keyId)));
        } else {
            QCOMPARE(result, expected);
        }
    }

    void otherKeyVerifiesItsOwnSignature()
    {
        // The "another key" fixture is itself a good signature: the refusal above is
        // about the key, not a broken file.
        const auto keyB = minisign::parsePublicKey(m_pubB);
        // Shows the B signature is valid in itself, so the wrong key id row's refusal cannot come
        // from a broken signature.
        QVERIFY(keyB);
        QCOMPARE(minisign::verify(*keyB, m_package, m_sigOtherKey), QString());
    }
};

QTEST_GUILESS_MAIN(SignatureTest)
#include "tst_signature.moc"
