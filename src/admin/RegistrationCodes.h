#pragma once
// The content of the "Коды тестеров" dialog: lists the service's registration
// codes with who made and who used them, filters them, creates batches whose
// full codes are shown until the dialog closes, and copies a batch.

#include "ActionRunner.h"
#include "ClipboardService.h"
#include "client/records.h"

#include <QAbstractListModel>
#include <QObject>
#include <QStringList>
#include <QTimer>

#include <functional>

namespace lumetra {

class Error;
class ServiceClient;

// The visible codes, one row each, with the texts a row shows.
class RegistrationCodeModel : public QAbstractListModel
{
    Q_OBJECT
public:
    enum Role {
        CodeTextRole = Qt::UserRole + 1, // "LX-…" + hint, or "добавлен вручную"
        CreatedTextRole,                 // "Создан <time> · @<login>"
        UsedRole,
        UsedNameRole,  // display name, or "Аккаунт удалён"
        UsedLoginRole, // "@login" or empty
        UsedTextRole,  // "<email> · <time>"
    };
    using QAbstractListModel::QAbstractListModel;

    int rowCount(const QModelIndex &parent = {}) const override;
    QVariant data(const QModelIndex &index, int role) const override;
    QHash<int, QByteArray> roleNames() const override;
    void setCodes(QList<RegistrationCode> codes);
    const QList<RegistrationCode> &codes() const { return m_codes; }

private:
    QList<RegistrationCode> m_codes;
};

class RegistrationCodes : public QObject
{
    Q_OBJECT
    Q_PROPERTY(bool open READ open WRITE setOpen NOTIFY openChanged)
    Q_PROPERTY(bool loaded READ loaded NOTIFY codesChanged)
    Q_PROPERTY(lumetra::RegistrationCodeModel *visibleCodes READ visibleCodes CONSTANT)
    Q_PROPERTY(int totalCount READ totalCount NOTIFY codesChanged)
    Q_PROPERTY(int freeCount READ freeCount NOTIFY codesChanged)
    Q_PROPERTY(int usedCount READ usedCount NOTIFY codesChanged)
    Q_PROPERTY(bool showEmpty READ showEmpty NOTIFY codesChanged)
    Q_PROPERTY(QString filter READ filter WRITE setFilter NOTIFY codesChanged)
    Q_PROPERTY(QStringList newCodes READ newCodes NOTIFY newCodesChanged)
    Q_PROPERTY(QString newCodesText READ newCodesText NOTIFY newCodesChanged)
    Q_PROPERTY(int newCodesRows READ newCodesRows NOTIFY newCodesChanged)
    Q_PROPERTY(int count READ count NOTIFY countChanged)
    Q_PROPERTY(QString countError READ countError NOTIFY countChanged)
    Q_PROPERTY(bool busy READ busy NOTIFY busyChanged)
    Q_PROPERTY(QString errorText READ errorText NOTIFY errorTextChanged)
    Q_PROPERTY(bool copied READ copied NOTIFY copiedChanged)

public:
    static constexpr int CopiedMs = 2000;

    explicit RegistrationCodes(ServiceClient &client, ClipboardService &clipboard, QObject *parent = nullptr);

    bool open() const { return m_open; }
    void setOpen(bool open);
    bool loaded() const { return m_loaded; }
    RegistrationCodeModel *visibleCodes() { return &m_visible; }
    const QList<RegistrationCode> &codes() const { return m_codes; }
    int totalCount() const { return int(m_codes.size()); }
    int usedCount() const;
    int freeCount() const { return totalCount() - usedCount(); }
    bool showEmpty() const { return m_loaded && m_visible.rowCount() == 0; }
    QString filter() const { return m_filter; }
    void setFilter(const QString &filter);
    QStringList newCodes() const { return m_newCodes; }
    QString newCodesText() const { return m_newCodes.join(QLatin1Char('\n')); }
    int newCodesRows() const { return int(qMin<qsizetype>(m_newCodes.size(), 8)); }
    int count() const { return m_count; }
    QString countError() const { return m_countError; }
    bool busy() const { return m_runner.busy(); }
    QString errorText() const { return m_runner.errorText(); }
    bool copied() const { return m_copied; }
    void setCopiedDuration(int ms) { m_copiedReset.setInterval(ms); }

    // The form's submit with the number field's text: a whole number 1..20 runs
    // Create; anything else shows the field's message and sends nothing. False when
    // nothing was sent (a Create still running included).
    Q_INVOKABLE bool submit(const QString &countText);
    // The number field was edited: its message goes once the text is right.
    Q_INVOKABLE void editCount(const QString &countText);
    // "Обновить список".
    Q_INVOKABLE void reload();
    // "Скопировать все".
    Q_INVOKABLE void copyAll();

    // Russian short date and time in local time: "05.12.2026, 14:03".
    static QString formatTime(const QDateTime &time);
    // The field's own message for a count outside the rule.
    static QString countRule();
    // The field's message for `countText`; empty when it is a whole number 1..20.
    static QString countProblem(const QString &countText);

signals:
    void openChanged();
    void codesChanged();
    void newCodesChanged();
    void countChanged();
    void busyChanged();
    void errorTextChanged();
    void copiedChanged();
    // A request failed with status 401: the frame signs out.
    void sessionExpired();

private:
    void load(QObject *run, ActionRunner::Done done);
    void refilter();
    void setCopied(bool copied);

    ServiceClient &m_client;
    ClipboardService &m_clipboard;
    RegistrationCodeModel m_visible;
    QList<RegistrationCode> m_codes;
    bool m_open = false;
    bool m_loaded = false;
    QString m_filter = QStringLiteral("all");
    QStringList m_newCodes;
    int m_count = 5;
    QString m_countError;
    ActionRunner m_runner;
    bool m_copied = false;
    QTimer m_copiedReset;
};

} // namespace lumetra
