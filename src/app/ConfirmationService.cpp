/*
 * Keeps one open question and its callback; answer() and drop() both clear the callback and the
 * asker's destroyed link, then notify the view.
 */
#include "ConfirmationService.h"

namespace lumetra {

void DialogConfirmation::confirm(const QString &question, const QObject *asker, std::function<void(bool)> answer)
{
    if (m_answer)
        this->answer(false);
    m_question = question;
    m_answer = std::move(answer);
    if (asker)
        m_askerGone = connect(asker, &QObject::destroyed, this, &DialogConfirmation::drop);
    emit changed();
}

void DialogConfirmation::answer(bool ok)
{
    if (!m_answer)
        return;
    // Taken out before it is called, so a confirm() made inside the callback opens a fresh
    // question.
    auto done = std::exchange(m_answer, nullptr);
    disconnect(m_askerGone);
    emit changed();
    done(ok);
}

void DialogConfirmation::drop()
{
    if (!m_answer)
        return;
    m_answer = nullptr;
    disconnect(m_askerGone);
    emit changed();
}

} // namespace lumetra
