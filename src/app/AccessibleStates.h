#pragma once
// Qt Quick 6.4 tells assistive technology that every item is enabled: its accessible
// interface never looks at the item's `enabled`. installAccessibleStates() puts an
// interface in front of Qt's that reports a disabled item as disabled (and not
// focusable), the way later Qt versions do. Everything else stays Qt's own.

namespace lumetra {

// Safe to call more than once; the first call installs it for the whole program.
void installAccessibleStates();

} // namespace lumetra
