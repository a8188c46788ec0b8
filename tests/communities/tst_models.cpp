// The workspace's pure rules and list models: the channel tree and its folding, the keyed
// diff that keeps views alive across refreshes, the role matrix, the dialog sections, the
// member groups and the invite choices.

#include "InviteOptions.h"
#include "RoleRules.h"
#include "WorkspaceModels.h"

#include <QAbstractItemModelTester>
#include <QRandomGenerator>
#include <QSignalSpy>
#include <QTest>

using namespace lumetra;

namespace {

// Builds a channel whose name is "name-" plus the id, so the tree cases can be checked by id
// alone; the parent is set only when one is given and otherwise keeps its default.
Channel ch(const QString &id, ChannelKind kind, const QString &parent = {}, int position = 0, bool unread = false)
{
    Channel c;
    c.id = id;
    c.name = QStringLiteral("name-") + id;
    c.kind = kind;
    if (!parent.isEmpty())
        c.parentId = parent;
    c.position = position;
    c.unread = unread;
    return c;
}

// Flattens rows to their ids in order, so a whole tree can be compared against one expected list.
QStringList ids(const QList<ChannelRow> &rows)
{
    QStringList out;
    for (const ChannelRow &r : rows)
        out << r.id;
    return out;
}

// Smallest row type for KeyedRowsModel: key() is the id, so the diff treats two rows with the same
// id as one row, and value tells a changed row apart. The defaulted == lets QCOMPARE check
// model.rows() against the expected list.
struct Keyed
{
    QString id;
    int value = 0;
    QString key() const { return id; }
    bool operator==(const Keyed &) const = default;
};

class KeyedModel final : public KeyedRowsModel<Keyed>
{
public:
    using KeyedRowsModel::KeyedRowsModel;
    // Gives the id for DisplayRole and the value for UserRole; when rowAt gives no row, and for
    // every other role, it returns an empty QVariant.
    QVariant data(const QModelIndex &index, int role) const override
    {
        const Keyed *r = rowAt(index);
        if (!r)
            return {};
        if (role == Qt::DisplayRole)
            return r->id;
        return role == Qt::UserRole ? QVariant(r->value) : QVariant();
    }
};

// Reads the keys through index() and data() as a view would, not through rows(), so the rows a
// view sees are checked too.
QStringList shownKeys(const QAbstractItemModel &m)
{
    QStringList out;
    for (int i = 0; i < m.rowCount(); ++i)
        out << m.index(i, 0).data().toString();
    return out;
}

} // namespace

class ModelsTest : public QObject
{
    Q_OBJECT

private slots:
    // A community used by the tree cases: a voice channel and a text channel at top
    // level, a category "k" with five children, an empty category "e", and a channel
    // whose parent is not listed.
    void channelTree_data()
    {
        QTest::addColumn<bool>("folded");
        QTest::addColumn<QString>("selected");
        QTest::addColumn<QStringList>("occupied");
        QTest::addColumn<QStringList>("expected");

        // In every case the expected order follows the order the channels are listed in, within
        // each level, not their position fields: v0 (5) comes before t0 (1), and k-sel (9) comes
        // first under k. "orphan" is in no list, so a channel with an unlisted parent is not
        // drawn.
        const QStringList all{"v0", "t0", "k", "k-sel", "k-unread", "k-voice", "k-plain", "k-text", "e"};
        QTest::newRow("unfolded shows every child") << false << "k-sel" << QStringList{} << all;
        // With k folded, k-sel stays as the selection, k-unread as unread and k-voice as occupied;
        // k-plain and k-text go; the empty category e stays.
        QTest::newRow("folded keeps selected, unread and occupied")
            << true << "k-sel" << QStringList{"k-voice"}
            << QStringList{"v0", "t0", "k", "k-sel", "k-unread", "k-voice", "e"};
        // The selection is outside k and nobody is in voice, so only the unread child is left
        // under k.
        QTest::newRow("folded with nobody in voice and nothing selected inside")
            << true << "t0" << QStringList{} << QStringList{"v0", "t0", "k", "k-unread", "e"};
        // With no selection and presence only for an id that is not listed, the result is the same
        // as the case before.
        QTest::newRow("presence in an unlisted channel changes nothing")
            << true << "" << QStringList{"nowhere"} << QStringList{"v0", "t0", "k", "k-unread", "e"};
    }
    void channelTree()
    {
        QFETCH(bool, folded);
        QFETCH(QString, selected);
        QFETCH(QStringList, occupied);
        QFETCH(QStringList, expected);

        const QList<Channel> channels{
            ch("k-sel", ChannelKind::Text, "k", 9),   // listed before its category: still drawn under it
            ch("v0", ChannelKind::Voice, {}, 5),
            ch("t0", ChannelKind::Text, {}, 1),
            ch("k", ChannelKind::Category, {}, 0),
            ch("k-unread", ChannelKind::Text, "k", 3, true),
            ch("k-voice", ChannelKind::Voice, "k", 2),
            ch("orphan", ChannelKind::Text, "gone", 0),
            ch("k-plain", ChannelKind::Text, "k", 1),
            ch("k-text", ChannelKind::Text, "k", 0),
            ch("e", ChannelKind::Category, {}, 2),
        };
        PresenceMap presence;
        // One person for each occupied id is enough to mark a channel occupied.
        for (const QString &id : occupied)
            presence[id].append(VoicePresenceEntry{id, "u1", "Ann", false});
        QSet<QString> collapsed;
        if (folded)
            collapsed.insert("k");

        const QList<ChannelRow> rows = buildChannelRows(channels, collapsed, selected, presence);
        QCOMPARE(ids(rows), expected);
        // Checks for each row: depth 0 for top level and 1 for a child; the selected flag only on
        // the selected id; the folded flag only on k when folded; presence only on voice channels
        // listed as occupied.
        for (const ChannelRow &r : rows) {
            QCOMPARE(r.depth, r.parentId.isEmpty() ? 0 : 1);
            QCOMPARE(r.selected, r.id == selected);
            QCOMPARE(r.folded, folded && r.id == "k");
            QCOMPARE(r.presence.isEmpty(), !(r.kind == ChannelKind::Voice && occupied.contains(r.id)));
        }
    }

    // A category whose parent_id is an empty string counts as top level.
    void emptyParentIsTopLevel()
    {
        Channel c = ch("t", ChannelKind::Text);
        // Set explicitly, unlike in ch, so the row carries a parent value that is empty instead of
        // a defaulted one.
        c.parentId = QString();
        QCOMPARE(ids(buildChannelRows({c}, {}, {}, {})), QStringList{"t"});
    }

    // Every update goes through inserts, removals, moves and changes, never a reset, and
    // the model shows exactly the wanted rows afterwards.
    void diffNeverResets()
    {
        KeyedModel model;
        // The tester checks the model's consistency after every signal and reports failures
        // through QtTest; the two spies count the resets and layout changes that must never
        // happen.
        QAbstractItemModelTester tester(&model, QAbstractItemModelTester::FailureReportingMode::QtTest);
        QSignalSpy resets(&model, &QAbstractItemModel::modelAboutToBeReset);
        QSignalSpy layouts(&model, &QAbstractItemModel::layoutAboutToBeChanged);

        // A fixed seed makes the 300 random steps the same on every run, so a failing step can be
        // replayed.
        QRandomGenerator rng(20261213);
        QList<Keyed> want;
        for (int step = 0; step < 300; ++step) {
            QList<Keyed> next = want;
            // bounded(1, 6) excludes its upper bound, so each step applies 1 to 5 edits to a copy
            // of the last wanted list.
            const int edits = int(rng.bounded(1, 6));
            for (int e = 0; e < edits; ++e) {
                switch (rng.bounded(4)) {
                case 0: // insert
                    // The bound size() + 1 lets an insert land at the end too. Keys are drawn from
                    // only 60 numbers, so duplicate keys turn up often and exercise the model's
                    // dedup.
                    next.insert(int(rng.bounded(int(next.size()) + 1)),
                                Keyed{QString::number(rng.bounded(60)), int(rng.bounded(3))});
                    break;
                case 1: // remove
                    if (!next.isEmpty())
                        next.removeAt(int(rng.bounded(int(next.size()))));
                    break;
                case 2: // move
                    if (next.size() > 1)
                        next.move(int(rng.bounded(int(next.size()))), int(rng.bounded(int(next.size()))));
                    break;
                default: // change
                    if (!next.isEmpty())
                        next[int(rng.bounded(int(next.size())))].value += 1;
                }
            }
            // Drop duplicate keys as the model does (first one wins).
            QSet<QString> seen;
            QList<Keyed> unique;
            for (const Keyed &k : next)
                if (!seen.contains(k.id)) {
                    seen.insert(k.id);
                    unique << k;
                }
            // The list with duplicates is passed in; the model must drop them itself. For example,
            // keys 5, 3, 5 should leave 5 (the first one's value), 3.
            model.setRows(next);
            // The deduplicated list is the base of the next step, so every step starts from the
            // model's own view.
            want = unique;
            QCOMPARE(model.rows(), want);
            QStringList keys;
            for (const Keyed &k : want)
                keys << k.id;
            QCOMPARE(shownKeys(model), keys);
        }
        // Checked over all 300 steps together: not one reset and not one layout change.
        QCOMPARE(resets.size(), 0);
        QCOMPARE(layouts.size(), 0);
    }

    // A refresh that brings the same rows emits nothing; a changed row keeps its
    // persistent index and reports dataChanged for itself only.
    void unchangedRefreshIsSilent()
    {
        ChannelTreeModel model;
        const QList<Channel> channels{ch("a", ChannelKind::Text), ch("b", ChannelKind::Text),
                                      ch("c", ChannelKind::Voice)};
        model.setRows(buildChannelRows(channels, {}, {}, {}));
        // The persistent index on "b" must stay valid through the refresh that changes b.
        const QPersistentModelIndex b(model.index(1, 0));
        QSignalSpy changed(&model, &QAbstractItemModel::dataChanged);
        QSignalSpy inserted(&model, &QAbstractItemModel::rowsInserted);
        QSignalSpy removed(&model, &QAbstractItemModel::rowsRemoved);

        // The same rows again must produce no signal at all.
        model.setRows(buildChannelRows(channels, {}, {}, {}));
        QCOMPARE(changed.size() + inserted.size() + removed.size(), 0);

        QList<Channel> next = channels;
        // Only b's unread mark changes, so exactly one dataChanged is expected, starting at row 1,
        // while the index still reads id "b".
        next[1].unread = true;
        model.setRows(buildChannelRows(next, {}, {}, {}));
        QCOMPARE(changed.size(), 1);
        QCOMPARE(changed.first().at(0).toModelIndex().row(), 1);
        QVERIFY(b.isValid());
        QCOMPARE(b.data(ChannelTreeModel::UnreadRole).toBool(), true);
        QCOMPARE(b.data(ChannelTreeModel::IdRole).toString(), QStringLiteral("b"));
    }

    // Which controls a member row offers, by the viewer's rank, the member's rank and
    // whether it is the viewer's own row.
    void roleMatrix_data()
    {
        QTest::addColumn<int>("viewer");
        QTest::addColumn<int>("memberRank");
        QTest::addColumn<bool>("own");
        QTest::addColumn<QString>("controls");

        // Indexed [viewer rank][member rank]. Nobody gets controls over an equal or higher rank;
        // for example, an administrator on an administrator gets only the badge. A moderator may
        // only kick members. Transfer is offered only by the owner.
        const char *expected[4][4] = {
            // member rank:  0 (member)                1 (moderator)              2 (admin)   3 (owner)
            /* viewer 0 */ {"badge", "badge", "badge", "badge"},
            /* viewer 1 */ {"badge kick", "badge", "badge", "badge"},
            /* viewer 2 */ {"chooser kick ban", "chooser kick ban", "badge", "badge"},
            /* viewer 3 */ {"chooser kick ban transfer", "chooser kick ban transfer", "chooser kick ban transfer", "badge"},
        };
        for (int v = 0; v < 4; ++v)
            for (int m = 0; m < 4; ++m)
                QTest::addRow("viewer %d, member %d", v, m) << v << m << false << QString::fromLatin1(expected[v][m]);
        // Your own row shows only the badge, at every rank, the owner's included.
        for (int v = 0; v < 4; ++v)
            QTest::addRow("own row at rank %d", v) << v << v << true << QStringLiteral("badge");
        // Rank -1 stands for no selected community and gives no controls.
        QTest::newRow("no community selected") << -1 << 0 << false << QStringLiteral("badge");
    }
    void roleMatrix()
    {
        QFETCH(int, viewer);
        QFETCH(int, memberRank);
        QFETCH(bool, own);
        QFETCH(QString, controls);

        // Each flag maps to a word in a fixed order, so comparing the joined string checks every
        // flag at once.
        const rules::MemberControls c = rules::memberControls(viewer, memberRank, own);
        QStringList got;
        if (c.roleBadge)
            got << "badge";
        if (c.roleChooser)
            got << "chooser";
        if (c.kick)
            got << "kick";
        if (c.ban)
            got << "ban";
        if (c.transfer)
            got << "transfer";
        QCOMPARE(got.join(' '), controls);
        // In the table the badge appears only in rows with no other control, so manageable is true
        // exactly when the badge is absent.
        QCOMPARE(c.manageable, controls != QLatin1String("badge"));
    }

    void assignableRoles_data()
    {
        QTest::addColumn<int>("viewer");
        QTest::addColumn<QStringList>("roles");
        // The offered roles are strictly below the viewer's rank, highest first; owner is never
        // offered, and a member gets none.
        QTest::newRow("owner") << 3 << QStringList{"administrator", "moderator", "member"};
        QTest::newRow("administrator") << 2 << QStringList{"moderator", "member"};
        QTest::newRow("moderator") << 1 << QStringList{"member"};
        QTest::newRow("member") << 0 << QStringList{};
    }
    void assignableRoles()
    {
        QFETCH(int, viewer);
        QFETCH(QStringList, roles);
        QStringList got;
        for (Role r : rules::assignableRoles(viewer))
            got << roleName(r);
        QCOMPARE(got, roles);
    }

    // The section shown for a chosen one, by rank: the chosen one when allowed, else members.
    void sections_data()
    {
        QTest::addColumn<int>("rank");
        QTest::addColumn<QString>("shown"); // for overview, invites, members, bans
        // The four words give the effective section for Overview, Invites, Members and Bans in
        // that order; Members is never replaced. A moderator gains only Invites, and from
        // administrator up every section is shown as asked.
        QTest::newRow("member") << 0 << "members members members members";
        QTest::newRow("moderator") << 1 << "members invites members members";
        QTest::newRow("administrator") << 2 << "overview invites members bans";
        QTest::newRow("owner") << 3 << "overview invites members bans";
    }
    void sections()
    {
        QFETCH(int, rank);
        QFETCH(QString, shown);
        QStringList got;
        for (auto s : {rules::Section::Overview, rules::Section::Invites, rules::Section::Members, rules::Section::Bans})
            got << rules::sectionKey(rules::effectiveSection(s, rank));
        QCOMPARE(got.join(' '), shown);
    }

    void memberGroups()
    {
        // The display name is the upper-cased id, so the heading and id rows can't be mistaken for
        // one another.
        auto m = [](const QString &id, Role role, bool mega = false) {
            Member x;
            x.id = id;
            x.displayName = id.toUpper();
            x.username = id;
            x.role = role;
            x.megaAdmin = mega;
            return x;
        };
        const QList<Member> members{m("a", Role::Member), m("b", Role::Moderator), m("c", Role::Owner),
                                    m("d", Role::Moderator, true), m("e", Role::Member)};
        QStringList got;
        for (const MemberGroupRow &r : buildMemberGroups(members))
            got << (r.heading ? r.text : r.id);
        // Headings carry the group name and its count, followed by that group's ids in input
        // order. The groups run owner, moderators, members; administrators, having nobody, get no
        // heading. The mega admin "d" is grouped by its role.
        QCOMPARE(got, (QStringList{"Владелец — 1", "c", "Модераторы — 2", "b", "d", "Участники — 2", "a", "e"}));
        // With no members there are no rows at all, not even headings.
        QVERIFY(buildMemberGroups({}).isEmpty());
    }

    void inviteLabels_data()
    {
        QTest::addColumn<int>("hours");
        QTest::addColumn<QString>("label");
        QTest::newRow("1") << 1 << "1 час";
        QTest::newRow("6") << 6 << "6 часов";
        QTest::newRow("12") << 12 << "12 часов";
        // From 24 hours on, the label counts days: 24 gives 1, 72 gives 3 and 168 gives 7, with
        // the word's form following the number.
        QTest::newRow("24") << 24 << "1 сутки";
        QTest::newRow("72") << 72 << "3 суток";
        QTest::newRow("168") << 168 << "7 дней";
    }
    void inviteLabels()
    {
        QFETCH(int, hours);
        QFETCH(QString, label);
        QCOMPARE(invites::lifetimeLabel(hours), label);
        // Each labelled lifetime must also be one of the choices offered.
        QVERIFY(invites::lifetimeChoices().contains(hours));
    }

    void usesLabels()
    {
        QStringList got;
        for (int u : invites::usesChoices())
            got << invites::usesLabel(u);
        // The choices come in order; only the single use is named in words, and the rest are plain
        // numbers.
        QCOMPARE(got, (QStringList{"Один вход", "5", "10", "25", "100", "1000"}));
        // The link is the fixed prefix followed by the invite code unchanged.
        QCOMPARE(invites::inviteLink("ab"), QStringLiteral("lumetra://invite/ab"));
    }
};

// Only models and rules are tested here, so a GUI-less main is enough.
QTEST_GUILESS_MAIN(ModelsTest)
#include "tst_models.moc"
