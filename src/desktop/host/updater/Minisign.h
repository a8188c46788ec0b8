#pragma once
// Checking minisign signatures (Ed25519 through libsodium).
//
// A public key is the two-line text of a minisign.pub file: an untrusted comment,
// then Base64 of "Ed", an 8-byte key id and a 32-byte Ed25519 key. The program's
// built-in key is that text Base64-encoded as a whole (152 characters).
//
// A signature file has four lines: an untrusted comment; Base64 of the algorithm
// ("Ed": the signature covers the file itself, "ED": it covers the file's
// BLAKE2b-512 hash), the key id and a 64-byte signature; "trusted comment: " and
// a comment; Base64 of a 64-byte global signature over the signature bytes
// followed by the trusted comment.

#include <QByteArray>
#include <QString>

#include <optional>

namespace lumetra::minisign {

struct PublicKey
{
    QByteArray keyId; // 8 bytes
    QByteArray key;   // 32 bytes
};

struct Signature
{
    QByteArray algorithm; // "Ed" or "ED"
    QByteArray keyId;     // 8 bytes
    QByteArray signature; // 64 bytes
    QByteArray trustedComment;
    QByteArray globalSignature; // 64 bytes
};

// Reads the two-line key text, or that text Base64-encoded as a whole, or the bare
// key line. Empty on anything else.
std::optional<PublicKey> parsePublicKey(const QByteArray &text);

// Reads a signature file's text. Empty when it is not one.
std::optional<Signature> parseSignature(const QByteArray &text);

// Checks `data` against the signature text with `key`. Empty when it verifies,
// otherwise the reason, as shown to the user.
QString verify(const PublicKey &key, const QByteArray &data, const QByteArray &signatureText);

// The key id as minisign prints it (16 upper-case hex digits, byte order reversed).
QString keyIdText(const QByteArray &keyId);

} // namespace lumetra::minisign
