#pragma once

// The loaded messages of one channel as a list model, newest first (row 0 is the newest;
// the view lays it out bottom to top). A new list is applied by comparing ids with the
// shown one: rows that left are removed, new ones inserted, moved ones moved and changed
// ones updated in place. The model is never reset, so delegates and the scroll position
// survive every reload.

#include "DisplayRules.h"
#include "client/records.h"

#include <QAbstractListModel>
#include <QList>
#include <QtQml/qqmlregistration.h>

namespace lumetra::chat {

// One shown message. Its time texts are made from the model's TimeForms when a delegate
// asks for them, so a reload of a long history formats only what is on screen.
struct MessageRow
{
    Message message;
    DisplayEntry display;
};

bool sameRow(const MessageRow &a, const MessageRow &b);

// The rows of a newest-first list, with the display rules applied.
QList<MessageRow> buildRows(const QList<Message> &newestFirst, const DisplayInput &input);

class MessageListModel : public QAbstractListModel
{
    Q_OBJECT
    QML_ANONYMOUS
    Q_PROPERTY(int count READ count NOTIFY countChanged)
public:
    enum Role {
        IdRole = Qt::UserRole + 1,
        AuthorIdRole,
        AuthorNameRole,
        MegaAdminRole,
        BodyRole,
        EditedRole,
        EditedTooltipRole,
        HasReplyRole,
        ReplyTextRole,       // the quoted body, or "Сообщение удалено"
        ReplyDeletedRole,
        ReactionsRole,       // list of {emoji, count, mine}
        MyEmojisRole,        // emojis the user reacted with
        NewDayRole,
        DayLabelRole,
        NewMessagesRole,
        GroupedRole,
        MetaTimeRole,
        ShortTimeRole,
        FullTimeRole,
        OwnRole,             // written by the signed-in user
        CanEditRole,
        CanDeleteRole,
        HighlightedRole,     // being answered or edited
        PickerOpenRole,
    };

    MessageListModel(QString userId, bool mayModerate, QObject *parent = nullptr);

    int rowCount(const QModelIndex &parent = {}) const override;
    QVariant data(const QModelIndex &index, int role) const override;
    QHash<int, QByteArray> roleNames() const override;

    int count() const { return int(m_rows.size()); }
    const QList<MessageRow> &rows() const { return m_rows; }
    QList<MessageId> ids() const;
    const Message *find(const MessageId &id) const;
    int rowOf(const MessageId &id) const;

    // Applies a new list by diffing ids (see above). New time forms (another day, another
    // zone) refresh the time texts of every row.
    void apply(QList<MessageRow> rows);
    void apply(QList<MessageRow> rows, const TimeForms &forms);
    void clear() { apply({}); }
    const TimeForms &timeForms() const { return m_forms; }

    void setHighlighted(const std::optional<MessageId> &id);
    // The user's right to delete others' messages changed (a new role).
    void setMayModerate(bool mayModerate);
    void setPickerOpen(const std::optional<MessageId> &id);

signals:
    void countChanged();

private:
    bool applySimple(const QList<MessageRow> &rows);
    void updateRow(qsizetype i, const MessageRow &row);
    void touch(const std::optional<MessageId> &id, int role);

    QString m_userId;
    bool m_mayModerate;
    QList<MessageRow> m_rows;
    TimeForms m_forms = TimeForms::current();
    std::optional<MessageId> m_highlighted;
    std::optional<MessageId> m_pickerOpen;
};

} // namespace lumetra::chat
