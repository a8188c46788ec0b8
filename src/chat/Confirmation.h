#pragma once

// The plain OK/Cancel question asked before destructive actions. The answer comes later;
// it is delivered only while `context` exists.

#include <QObject>
#include <QtQml/qqmlregistration.h>
#include <QPointer>
#include <QString>
#include <functional>

namespace lumetra::chat {

class ConfirmationService : public QObject
{
    Q_OBJECT
public:
    using QObject::QObject;
    virtual void confirm(const QString &question, const QObject *context, std::function<void(bool)> answer) = 0;
};

// Asks through a QML dialog bound to `pending` and `question`; the dialog calls answer().
// A second question while one is open declines the first.
class DialogConfirmation : public ConfirmationService
{
    Q_OBJECT
    QML_ANONYMOUS
    Q_PROPERTY(bool pending READ pending NOTIFY changed)
    Q_PROPERTY(QString question READ question NOTIFY changed)
public:
    using ConfirmationService::ConfirmationService;
    void confirm(const QString &question, const QObject *context, std::function<void(bool)> answer) override;
    bool pending() const { return bool(m_answer); }
    QString question() const { return m_question; }
    Q_INVOKABLE void answer(bool accepted);

signals:
    void changed();

private:
    QString m_question;
    QPointer<const QObject> m_context;
    bool m_hasContext = false;
    std::function<void(bool)> m_answer;
};

} // namespace lumetra::chat
