#pragma once
// The small services the workspace asks of its surroundings, each behind an interface so
// that tests can answer them: timers (the program's clock, Clock.h), the OK/Cancel confirmation box and the
// system clipboard.

#include "Clock.h"

#include <QObject>
#include <QString>
#include <QtQml/qqmlregistration.h>

#include <functional>
#include <memory>

namespace lumetra {

// The platform's plain OK/Cancel box with a question.
class ConfirmationService
{
public:
    virtual ~ConfirmationService() = default;
    // Calls `answer` once, later, with true for OK.
    virtual void confirm(const QString &question, std::function<void(bool)> answer) = 0;
};

// A confirmation box drawn by the view: `question` is shown while `pending`; the view
// calls answer(). A new question while one is pending cancels the older one.
class DialogConfirmation : public QObject, public ConfirmationService
{
    Q_OBJECT
    QML_ELEMENT
    QML_UNCREATABLE("Built by the program")
    Q_PROPERTY(QString question READ question NOTIFY changed)
    Q_PROPERTY(bool pending READ pending NOTIFY changed)
public:
    using QObject::QObject;
    void confirm(const QString &question, std::function<void(bool)> answer) override;
    QString question() const { return m_question; }
    bool pending() const { return bool(m_answer); }
    Q_INVOKABLE void answer(bool ok);

signals:
    void changed();

private:
    QString m_question;
    std::function<void(bool)> m_answer;
};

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
