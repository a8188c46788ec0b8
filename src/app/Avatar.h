#pragma once
// Avatar helpers: the letters shown on an avatar and the colour tone of an id.

#include <QString>

namespace lumetra {

// Up to `count` (1 or 2) letters of `name`, upper-cased; "?" for a blank name.
// One word (or count 1): its first `count` characters; more words: the first
// character of each of the first `count` words.
QString initials(const QString &name, int count = 1);

// "tone-0" … "tone-7": a stable colour class for an id.
QString toneClass(const QString &id);
// The digit of toneClass(id).
int toneIndex(const QString &id);
// The tone for a 32-bit hash value (absolute value taken without overflow).
int toneOfHash(qint32 hash);

} // namespace lumetra
