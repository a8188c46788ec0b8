#pragma once
// The small services the workspace asks of its surroundings, each behind an interface so
// that tests can answer them: timers (a clock). The clipboard and the OK/Cancel question
// are the view kit's ClipboardService and ConfirmationService.

#include "ClipboardService.h"
#include "ConfirmationService.h"

#include <QObject>
#include <QString>
#include <QtQml/qqmlregistration.h>

#include <functional>
#include <memory>

class QTimer;

namespace lumetra {

// A running timer; destroying it cancels it.
class Timer
{
public:
    virtual ~Timer() = default;
};

class Clock
{
public:
    virtual ~Clock() = default;
    // Calls `fn` after `ms` milliseconds, and again every `ms` when `repeating` (at a fixed
    // rate). The timer lives as long as the returned object.
    virtual std::unique_ptr<Timer> start(int ms, bool repeating, std::function<void()> fn) = 0;
};

// Timers of the Qt event loop.
class QtClock final : public Clock
{
public:
    std::unique_ptr<Timer> start(int ms, bool repeating, std::function<void()> fn) override;
};

} // namespace lumetra
