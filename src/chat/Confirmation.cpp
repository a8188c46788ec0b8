/*
 * Holds at most one open question: a new confirm() declines the open one first, and answer()
 * clears the question before calling back.
 */
#include "Confirmation.h"

namespace lumetra::chat {

void DialogConfirmation::confirm(const QString &question, const QObject *context,
                                 std::function<void(bool)> answer)
{
    if (m_answer)
        this->answer(false);
    m_question = question;
    m_context = context;
    // A null QPointer cannot tell "no context given" from "context destroyed", so this flag keeps
    // answers without a context deliverable.
    m_hasContext = context != nullptr;
    m_answer = std::move(answer);
    emit changed();
}

void DialogConfirmation::answer(bool accepted)
{
    auto done = std::move(m_answer);
    m_answer = nullptr;
    const bool deliver = done && (!m_hasContext || m_context);
    m_context = nullptr;
    emit changed();
    if (deliver)
        done(accepted);
}

} // namespace lumetra::chat
