/*
 * Implements the confirmation that holds one question at a time, and the clipboard writer.
 */
#include "Services.h"

#include <QClipboard>
#include <QGuiApplication>

namespace lumetra {

void DialogConfirmation::confirm(const QString &question, std::function<void(bool)> answer)
{
    // A newer question answers the pending one with false; the pending answer is cleared first, so
    // a reentrant call finds nothing pending.
    if (m_answer) {
        auto older = std::move(m_answer);
        m_answer = nullptr;
        older(false);
    }
    m_question = question;
    m_answer = std::move(answer);
    emit changed();
}

void DialogConfirmation::answer(bool ok)
{
    if (!m_answer)
        return;
    auto fn = std::move(m_answer);
    m_answer = nullptr;
    m_question.clear();
    emit changed();
    fn(ok);
}

bool SystemClipboard::writeText(const QString &text)
{
    QClipboard *clipboard = QGuiApplication::clipboard();
    if (!clipboard)
        return false;
    clipboard->setText(text);
    // Reading the text back reports whether the clipboard kept it.
    return clipboard->text() == text;
}

} // namespace lumetra
