/*
 * RegistrationCodeModel shows a list of codes to QML through roles that build each row's texts.
 * RegistrationCodes keeps the service's full list in m_codes, and each refilter copies the part
 * matching m_filter into that model. Loading and creating run through ActionRunner, whose busy,
 * error and session signals are forwarded. Opening the dialog loads the list, and closing it drops
 * the batch of new codes. submit checks the count text, posts a create, keeps the returned codes
 * and then reloads.
 */
#include "RegistrationCodes.h"

#include "FormRules.h"
#include "client/serviceclient.h"

#include <QJsonObject>
#include <QLocale>
#include <QPointer>
#include <QRegularExpression>

namespace lumetra {

// --- Model ---

int RegistrationCodeModel::rowCount(const QModelIndex &parent) const
{
    // The list is flat: only the invalid root index has rows.
    return parent.isValid() ? 0 : int(m_codes.size());
}

QVariant RegistrationCodeModel::data(const QModelIndex &index, int role) const
{
    if (!index.isValid() || index.row() >= m_codes.size())
        return {};
    const RegistrationCode &c = m_codes.at(index.row());
    switch (role) {
    case CodeTextRole:
        // A code with no hint shows the fixed manual-entry text instead of a masked prefix.
        return c.hint ? QStringLiteral("LX-…") + *c.hint : QStringLiteral("добавлен вручную");
    case CreatedTextRole:
        return QStringLiteral("Создан ") + RegistrationCodes::formatTime(c.createdAt)
            + (c.createdBy ? QStringLiteral(" · @") + *c.createdBy : QString());
    case UsedRole:
        return c.usedAt.has_value();
    case UsedNameRole:
        return c.usedByDisplayName.value_or(QStringLiteral("Аккаунт удалён"));
    case UsedLoginRole:
        return c.usedByUsername ? QStringLiteral("@") + *c.usedByUsername : QString();
    case UsedTextRole:
        if (!c.usedAt)
            return QString();
        return (c.usedByEmail ? *c.usedByEmail + QStringLiteral(" · ") : QString()) + RegistrationCodes::formatTime(*c.usedAt);
    default:
        return {};
    }
}

QHash<int, QByteArray> RegistrationCodeModel::roleNames() const
{
    return {{CodeTextRole, "codeText"}, {CreatedTextRole, "createdText"}, {UsedRole, "used"},
            {UsedNameRole, "usedName"}, {UsedLoginRole, "usedLogin"}, {UsedTextRole, "usedText"}};
}

void RegistrationCodeModel::setCodes(QList<RegistrationCode> codes)
{
    // The whole list is replaced, so views are told to reset instead of receiving row inserts and
    // removals.
    beginResetModel();
    m_codes = std::move(codes);
    endResetModel();
}

// --- View ---

RegistrationCodes::RegistrationCodes(ServiceClient &client, ClipboardService &clipboard, QObject *parent)
    : QObject(parent)
    , m_client(client)
    , m_clipboard(clipboard)
    , m_visible(this)
{
    m_copiedReset.setSingleShot(true);
    m_copiedReset.setTimerType(Qt::PreciseTimer);
    m_copiedReset.setInterval(CopiedMs);
    // The timer is single-shot, so copied goes back to false once, CopiedMs (2000 ms) after the
    // last copy.
    connect(&m_copiedReset, &QTimer::timeout, this, [this] { setCopied(false); });
    connect(&m_runner, &ActionRunner::busyChanged, this, &RegistrationCodes::busyChanged);
    connect(&m_runner, &ActionRunner::errorTextChanged, this, &RegistrationCodes::errorTextChanged);
    connect(&m_runner, &ActionRunner::sessionExpired, this, &RegistrationCodes::sessionExpired);
}

QString RegistrationCodes::formatTime(const QDateTime &time)
{
    const QLocale ru(QLocale::Russian, QLocale::Russia);
    // The locale is fixed to Russian whatever the system's is; only the time zone follows the
    // machine.
    return ru.toString(time.toLocalTime(), QStringLiteral("dd.MM.yyyy, HH:mm"));
}

QString RegistrationCodes::countRule()
{
    return QStringLiteral("Введите целое число от 1 до 20.");
}

void RegistrationCodes::setOpen(bool open)
{
    if (open == m_open)
        return;
    m_open = open;
    emit openChanged();
    if (open) {
        // Each opening reloads. Closing clears the new codes, so a batch is shown only while the
        // dialog stays open.
        m_runner.run(QStringLiteral("load"), [this](QObject *run, auto done) { load(run, done); });
    } else if (!m_newCodes.isEmpty()) {
        m_newCodes.clear();
        emit newCodesChanged();
    }
}

int RegistrationCodes::usedCount() const
{
    // Counts over all codes, not only the visible ones, so the counters ignore the filter.
    return int(std::count_if(m_codes.begin(), m_codes.end(), [](const RegistrationCode &c) { return c.usedAt.has_value(); }));
}

void RegistrationCodes::setFilter(const QString &filter)
{
    // Any value other than the three known filters is ignored.
    if (filter == m_filter || (filter != QLatin1String("all") && filter != QLatin1String("free") && filter != QLatin1String("used")))
        return;
    m_filter = filter;
    refilter();
}

void RegistrationCodes::refilter()
{
    QList<RegistrationCode> visible;
    for (const RegistrationCode &c : std::as_const(m_codes)) {
        // For "free" the left side is false, so only codes without usedAt pass; for "used" only
        // codes with it.
        if (m_filter == QLatin1String("all") || (m_filter == QLatin1String("used")) == c.usedAt.has_value())
            visible << c;
    }
    m_visible.setCodes(std::move(visible));
    emit codesChanged();
}

void RegistrationCodes::load(QObject *run, ActionRunner::Done done)
{
    m_client.requestAs<QList<RegistrationCode>>(
        QStringLiteral("/admin/registration-codes"), "GET", QJsonValue::Undefined, run,
        [this, done](const Result<QList<RegistrationCode>> &r) {
            // On an error m_codes and m_loaded keep their earlier values.
            if (!r)
                return done(r.error());
            m_codes = r.value();
            m_loaded = true;
            refilter();
            done(std::nullopt);
        });
}

QString RegistrationCodes::countProblem(const QString &countText)
{
    // Up to three digits with whitespace around them: "  7 " passes, while "1000", "+5" and "5.0"
    // do not match and count as 0.
    static const QRegularExpression whole(QStringLiteral("^\\s*\\d{1,3}\\s*$"));
    if (countText.trimmed().isEmpty())
        return formMessages::required();
    // A non-matching text becomes 0, which fails the 1..20 range and yields the rule message.
    const int n = whole.match(countText).hasMatch() ? countText.trimmed().toInt() : 0;
    return n >= 1 && n <= 20 ? QString() : countRule();
}

void RegistrationCodes::editCount(const QString &countText)
{
    // Only clears a message that is already shown; typing never adds one.
    if (!m_countError.isEmpty() && countProblem(countText).isEmpty()) {
        m_countError.clear();
        emit countChanged();
    }
}

bool RegistrationCodes::submit(const QString &countText)
{
    const QString problem = countProblem(countText);
    const int n = problem.isEmpty() ? countText.trimmed().toInt() : 0;
    // countChanged fires only when the message or the accepted number changes.
    if (problem != m_countError || (problem.isEmpty() && n != m_count)) {
        m_countError = problem;
        if (problem.isEmpty())
            m_count = n;
        emit countChanged();
    }
    if (!problem.isEmpty())
        return false;
    // The runner's answer becomes submit's result.
    return m_runner.run(QStringLiteral("create"), [this, n](QObject *run, auto done) {
        m_client.request(QStringLiteral("/admin/registration-codes"), "POST", QJsonObject{{QStringLiteral("count"), n}},
                         run, [this, run, done](const Result<QJsonValue> &r) {
                             if (!r)
                                 return done(r.error());
                             // A reply that does not parse ends the run with the parse error.
                             auto created = CreatedRegistrationCodes::fromJson(r.value());
                             if (!created)
                                 return done(created.error());
                             m_newCodes = created->codes;
                             emit newCodesChanged();
                             // A new batch has not been copied yet, so an earlier copied mark is
                             // cleared.
                             setCopied(false);
                             // The new codes stay visible even when the reload fails.
                             load(run, done);
                         });
    });
}

void RegistrationCodes::reload()
{
    m_runner.run(QStringLiteral("load"), [this](QObject *run, auto done) { load(run, done); });
}

void RegistrationCodes::copyAll()
{
    if (m_newCodes.isEmpty())
        return;
    if (!m_clipboard.writeText(newCodesText())) {
        m_runner.setErrorText(QStringLiteral("Не удалось скопировать. Выделите коды и скопируйте вручную."));
        return;
    }
    setCopied(true);
    m_copiedReset.start(); // restarts a pending reset
}

void RegistrationCodes::setCopied(bool copied)
{
    if (m_copied == copied)
        return;
    m_copied = copied;
    emit copiedChanged();
}

} // namespace lumetra
