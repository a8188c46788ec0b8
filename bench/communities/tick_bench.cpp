// How long one refresh tick takes to apply to the workspace's models for a large
// community: 500 channels in 50 categories and 1,000 members. A tick rebuilds the channel
// tree rows, the grouped member rows and the members section rows from the new lists and
// diffs them into the shown models. Goal: well under 4 ms, so a refresh never costs a frame.

#include "WorkspaceModels.h"

#include <benchmark/benchmark.h>

using namespace lumetra;

namespace {

QList<Channel> makeChannels(int categories, int perCategory, int flip)
{
    QList<Channel> out;
    for (int k = 0; k < categories; ++k) {
        Channel cat;
        cat.id = QStringLiteral("cat-%1").arg(k);
        cat.name = QStringLiteral("Категория %1").arg(k);
        cat.kind = ChannelKind::Category;
        cat.position = k;
        out.append(cat);
        for (int i = 0; i < perCategory; ++i) {
            Channel c;
            c.id = QStringLiteral("ch-%1-%2").arg(k).arg(i);
            c.name = QStringLiteral("канал-%1").arg(i);
            c.kind = i % 3 == 2 ? ChannelKind::Voice : ChannelKind::Text;
            c.parentId = cat.id;
            c.position = i;
            c.unread = (k * perCategory + i) % 7 == flip % 7;
            out.append(c);
        }
    }
    return out;
}

QList<Member> makeMembers(int n, int renamed)
{
    QList<Member> out;
    for (int i = 0; i < n; ++i) {
        Member m;
        m.id = QStringLiteral("u-%1").arg(i);
        m.displayName = QStringLiteral("Участник %1").arg(i) + (i == renamed ? QStringLiteral("!") : QString());
        m.username = QStringLiteral("user%1").arg(i);
        m.role = i == 0 ? Role::Owner : i < 5 ? Role::Administrator : i < 30 ? Role::Moderator : Role::Member;
        out.append(m);
    }
    return out;
}

// 500 channels: 50 categories with 9 channels each (450) plus the 50 category rows.
constexpr int Categories = 50;
constexpr int PerCategory = 9;
constexpr int Members = 1000;

void applyTick(benchmark::State &state)
{
    const bool changed = state.range(0) != 0;
    ChannelTreeModel tree;
    MemberGroupsModel groups;
    MemberRowsModel rows;
    QSet<QString> collapsed{QStringLiteral("cat-3"), QStringLiteral("cat-7")};
    PresenceMap presence;
    presence[QStringLiteral("ch-1-2")].append(VoicePresenceEntry{QStringLiteral("ch-1-2"), QStringLiteral("u-9"), QStringLiteral("A"), false});

    const QList<Channel> a = makeChannels(Categories, PerCategory, 0);
    const QList<Channel> b = changed ? makeChannels(Categories, PerCategory, 1) : a;
    const QList<Member> ma = makeMembers(Members, -1);
    const QList<Member> mb = changed ? makeMembers(Members, 500) : ma;
    tree.setRows(buildChannelRows(a, collapsed, QStringLiteral("ch-0-0"), presence));
    groups.setRows(buildMemberGroups(ma));
    rows.setRows(buildMemberRows(ma, QStringLiteral("u-0"), 3));

    bool flipFlop = false;
    for (auto _ : state) {
        const QList<Channel> &channels = flipFlop ? a : b;
        const QList<Member> &members = flipFlop ? ma : mb;
        flipFlop = !flipFlop;
        tree.setRows(buildChannelRows(channels, collapsed, QStringLiteral("ch-0-0"), presence));
        groups.setRows(buildMemberGroups(members));
        rows.setRows(buildMemberRows(members, QStringLiteral("u-0"), 3));
        benchmark::DoNotOptimize(tree.rowCount());
    }
    state.counters["channels"] = double(a.size());
    state.counters["members"] = double(ma.size());
}
BENCHMARK(applyTick)->Arg(0)->Arg(1)->ArgNames({"changed"})->Unit(benchmark::kMillisecond);

// The first fill after a community is selected: empty models to full lists.
void firstFill(benchmark::State &state)
{
    const QList<Channel> a = makeChannels(Categories, PerCategory, 0);
    const QList<Member> ma = makeMembers(Members, -1);
    for (auto _ : state) {
        ChannelTreeModel tree;
        MemberGroupsModel groups;
        MemberRowsModel rows;
        tree.setRows(buildChannelRows(a, {}, {}, {}));
        groups.setRows(buildMemberGroups(ma));
        rows.setRows(buildMemberRows(ma, QStringLiteral("u-0"), 3));
        benchmark::DoNotOptimize(tree.rowCount());
    }
}
BENCHMARK(firstFill)->Unit(benchmark::kMillisecond);

} // namespace

BENCHMARK_MAIN();
