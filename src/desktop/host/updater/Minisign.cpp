/*
 * Parses minisign public keys and signature files and checks a package with libsodium's Ed25519.
 * Parsing checks only shape: line counts, comment prefixes, strict Base64 and byte lengths. verify
 * then checks the algorithm, the key id, the signature over the data or over its BLAKE2b hash, and
 * finally the global signature that binds the trusted comment, returning the first failure as
 * text. keyIdText formats ids for that text.
 */
#include "Minisign.h"

#include <QList>

#include <sodium.h>

namespace lumetra::minisign {

namespace {

constexpr int KeyIdBytes = 8;
constexpr QByteArrayView TrustedPrefix = "trusted comment: ";

bool sodiumReady()
{
    // sodium_init runs once, on first use, through the function-local static; a negative result
    // means the library could not start, and every later verify fails.
    static const bool ready = sodium_init() >= 0;
    return ready;
}

std::optional<QByteArray> strictBase64(const QByteArray &text)
{
    // Any character outside the Base64 alphabet makes decoding fail instead of being skipped;
    // surrounding whitespace is trimmed first.
    auto decoded = QByteArray::fromBase64Encoding(text.trimmed(), QByteArray::AbortOnBase64DecodingErrors);
    if (!decoded)
        return std::nullopt;
    return *decoded;
}

std::optional<PublicKey> keyFromLine(const QByteArray &line)
{
    const auto raw = strictBase64(line);
    // The decoded line must be exactly 2 + 8 + 32 = 42 bytes and begin with the bytes Ed.
    if (!raw || raw->size() != 2 + KeyIdBytes + int(crypto_sign_PUBLICKEYBYTES) || !raw->startsWith("Ed"))
        return std::nullopt;
    // Bytes 2 to 9 are the key id; the remaining 32 bytes are the key.
    return PublicKey{raw->mid(2, KeyIdBytes), raw->mid(2 + KeyIdBytes)};
}

// The non-empty lines of a text, without line-end characters.
QList<QByteArray> lines(const QByteArray &text)
{
    QList<QByteArray> out;
    // Empty lines are dropped, so blank lines anywhere do not change the line counts the callers
    // check.
    for (QByteArray line : text.split('\n')) {
        if (line.endsWith('\r'))
            line.chop(1);
        if (!line.isEmpty())
            out << line;
    }
    return out;
}

} // namespace

std::optional<PublicKey> parsePublicKey(const QByteArray &text)
{
    QByteArray keyText = text.trimmed();
    // A single line is either the key line itself or the whole two-line file Base64-encoded; the
    // key line is tried first.
    if (!keyText.contains('\n')) {
        // The whole file Base64-encoded, or the bare key line.
        if (auto bare = keyFromLine(keyText))
            return bare;
        const auto decoded = strictBase64(keyText);
        // The decoded text must itself span several lines; otherwise it is rejected.
        if (!decoded || !decoded->contains('\n'))
            return std::nullopt;
        keyText = *decoded;
    }
    const QList<QByteArray> ls = lines(keyText);
    // Exactly two non-empty lines, the first an untrusted comment whose content is ignored.
    if (ls.size() != 2 || !ls[0].startsWith("untrusted comment:"))
        return std::nullopt;
    return keyFromLine(ls[1]);
}

std::optional<Signature> parseSignature(const QByteArray &text)
{
    const QList<QByteArray> ls = lines(text);
    // Exactly four non-empty lines, with the expected prefixes on the first and third.
    if (ls.size() != 4 || !ls[0].startsWith("untrusted comment:") || !ls[2].startsWith(TrustedPrefix))
        return std::nullopt;
    const auto sig = strictBase64(ls[1]);
    const auto global = strictBase64(ls[3]);
    // The signature line must decode to 2 + 8 + 64 = 74 bytes and the global signature to exactly
    // 64.
    if (!sig || sig->size() != 2 + KeyIdBytes + int(crypto_sign_BYTES) || !global
        || global->size() != int(crypto_sign_BYTES))
        return std::nullopt;
    Signature s;
    s.algorithm = sig->left(2);
    s.keyId = sig->mid(2, KeyIdBytes);
    s.signature = sig->mid(2 + KeyIdBytes);
    // The trusted comment is the rest of the third line after the prefix, with only a trailing \r
    // removed.
    s.trustedComment = ls[2].mid(TrustedPrefix.size());
    s.globalSignature = *global;
    return s;
}

QString verify(const PublicKey &key, const QByteArray &data, const QByteArray &signatureText)
{
    if (!sodiumReady())
        return QStringLiteral("Не удалось запустить проверку подписи.");
    const auto sig = parseSignature(signatureText);
    if (!sig)
        return QStringLiteral("Подпись обновления повреждена.");
    // Checked here because parsing accepts any two leading bytes.
    if (sig->algorithm != "Ed" && sig->algorithm != "ED")
        return QStringLiteral("Подпись обновления сделана неизвестным алгоритмом.");
    // Ids are compared before any cryptography, so a package signed with another key gets a
    // message naming both ids.
    if (sig->keyId != key.keyId)
        return QStringLiteral("Обновление подписано другим ключом (%1), а не ключом программы (%2).")
            .arg(keyIdText(sig->keyId), keyIdText(key.keyId));

    QByteArray message = data;
    if (sig->algorithm == "ED") {
        // For the hashed form the message becomes the 64-byte unkeyed BLAKE2b digest of the data,
        // and the signature is checked against that digest.
        message.resize(crypto_generichash_BYTES_MAX);
        crypto_generichash(reinterpret_cast<unsigned char *>(message.data()), crypto_generichash_BYTES_MAX,
                           reinterpret_cast<const unsigned char *>(data.constData()), size_t(data.size()),
                           nullptr, 0);
    }
    const auto *pk = reinterpret_cast<const unsigned char *>(key.key.constData());
    if (crypto_sign_verify_detached(reinterpret_cast<const unsigned char *>(sig->signature.constData()),
                                    reinterpret_cast<const unsigned char *>(message.constData()),
                                    size_t(message.size()), pk)
        != 0)
        return QStringLiteral("Подпись обновления не сходится: пакет изменён или повреждён.");

    // The global signature covers the 64 signature bytes followed by the trusted comment, so the
    // comment cannot be changed without the secret key.
    const QByteArray global = sig->signature + sig->trustedComment;
    if (crypto_sign_verify_detached(reinterpret_cast<const unsigned char *>(sig->globalSignature.constData()),
                                    reinterpret_cast<const unsigned char *>(global.constData()),
                                    size_t(global.size()), pk)
        != 0)
        return QStringLiteral("Подпись доверенного комментария обновления не сходится.");
    return {};
}

QString keyIdText(const QByteArray &keyId)
{
    QByteArray reversed;
    // Example: id bytes 01 02 03 04 05 06 07 08 print as 0807060504030201.
    for (auto it = keyId.rbegin(); it != keyId.rend(); ++it)
        reversed.append(*it);
    return QString::fromLatin1(reversed.toHex().toUpper());
}

} // namespace lumetra::minisign
