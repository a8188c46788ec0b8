#pragma once
// The one way views write to the clipboard, behind an interface so tests can answer it.

#include <QString>

namespace lumetra {

class ClipboardService
{
public:
    virtual ~ClipboardService() = default;
    // Writes `text`; false when the clipboard did not take it.
    virtual bool writeText(const QString &text) = 0;
};

// The system clipboard of the GUI application.
class SystemClipboard final : public ClipboardService
{
public:
    bool writeText(const QString &text) override;
};

} // namespace lumetra
