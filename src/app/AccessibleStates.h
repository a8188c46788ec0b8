#pragma once
// Qt Quick 6.4 tells assistive technology that every item is enabled: its accessible
// interface never looks at the item's `enabled`. installAccessibleStates() puts an
// interface in front of Qt's that reports a disabled item as disabled (and not
// focusable), the way later Qt versions do, and adds what an item's AccessibleExtras
// carry: a name Qt would drop (masked fields), the busy and expanded states, and
// actions of its own. Everything else stays Qt's own.

namespace lumetra {

// Safe to call more than once; the first call installs it for the whole program.
void installAccessibleStates();

} // namespace lumetra
