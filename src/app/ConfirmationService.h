#pragma once
// The plain OK/Cancel question asked before a destructive action: one service for the
// signed-in session, one dialog in the view.
//
// A question belongs to its asker: it is dropped, unanswered, when the asker is destroyed
// or the session ends, so it never reappears for the next user or in the next channel.
// The asker puts everything its action needs (the community and channel as they were
// when asked) into the answer's callback, not into state read after OK.

#include <QObject>
#include <QPointer>
#include <QString>
#include <QtQml/qqmlregistration.h>

#include <functional>

namespace lumetra {

class ConfirmationService : public QObject
{
    Q_OBJECT
public:
    using QObject::QObject;
    // Asks `question` for `asker`; `answer` is called once, later, with true for OK, and
    // never once the asker is gone.
    virtual void confirm(const QString &question, const QObject *asker, std::function<void(bool)> answer) = 0;
};

// Asks through the view's dialog, bound to `pending` and `question`; the dialog calls
// answer(). A second question while one is open declines the first.
class DialogConfirmation : public ConfirmationService
{
    Q_OBJECT
    QML_ELEMENT
    QML_UNCREATABLE("Built by the program")
    Q_PROPERTY(QString question READ question NOTIFY changed)
    Q_PROPERTY(bool pending READ pending NOTIFY changed)
public:
    using ConfirmationService::ConfirmationService;
    void confirm(const QString &question, const QObject *asker, std::function<void(bool)> answer) override;
    QString question() const { return m_question; }
    bool pending() const { return bool(m_answer); }
    Q_INVOKABLE void answer(bool ok);
    // The signed-in session ended: an open question goes away unanswered.
    void endSession() { drop(); }

signals:
    void changed();

private:
    void drop();

    QString m_question;
    std::function<void(bool)> m_answer;
    QMetaObject::Connection m_askerGone;
};

} // namespace lumetra
