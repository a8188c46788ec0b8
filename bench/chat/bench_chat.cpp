// Figures for the channel history: display rules, building rows, the diffing model update
// after a reload, memory per loaded message, and a whole 20-page reload over loopback.
//
//   build/bench/chat/bench_chat [--benchmark_filter=...]

#include "ChannelView.h"
#include "DisplayRules.h"
#include "MessageListModel.h"
#include "WindowState.h"
#include "client/memorysecretstore.h"
#include "client/serviceclient.h"
#include "httptestserver.h"
#ifdef LUMETRA_BENCH_WITH_SERVICE
#include "servicekit.h"
#endif

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QJsonArray>
#include <QJsonObject>
#include <QRandomGenerator>
#include <QUrlQuery>
#include <benchmark/benchmark.h>
#include <malloc.h>

using namespace lumetra;
using namespace lumetra::chat;

namespace {

const QTimeZone kZone("Europe/Moscow");

// Moves the shared clock forward 1 to 899 seconds and picks one of five authors. About one message
// in ten gets a reaction, and about one in eight (never id 1) replies to the message just before
// it.
QJsonObject messageJson(int id, QRandomGenerator &random, QDateTime &clock)
{
    static const QStringList authors{"u1", "u2", "u3", "u4", "u5"};
    clock = clock.addSecs(random.bounded(1, 900));
    const QString author = authors.at(random.bounded(int(authors.size())));
    QJsonArray reactions;
    if (random.bounded(10) == 0)
        reactions.append(QJsonObject{{"emoji", "👍"}, {"count", 2}, {"mine", random.bounded(2) == 0}});
    const bool reply = random.bounded(8) == 0 && id > 1;
    return QJsonObject{
        {"id", QString::number(id)},
        {"author_id", author},
        {"author_name", author.toUpper()},
        {"mega_admin", false},
        {"body", QStringLiteral("Сообщение номер %1, немного текста для объёма").arg(id)},
        {"created_at", clock.toUTC().toString(Qt::ISODateWithMs)},
        {"edited_at", QJsonValue()},
        {"reply_to", reply ? QJsonValue(QString::number(id - 1)) : QJsonValue()},
        {"reply_body", reply ? QJsonValue(QStringLiteral("ответ")) : QJsonValue()},
        {"reactions", reactions},
    };
}

// A history of n messages, newest first.
QList<QJsonObject> historyJson(int n)
{
    // The fixed seed gives every run and every benchmark the same history.
    QRandomGenerator random(7);
    QDateTime clock(QDate(2026, 6, 1), QTime(9, 0), Qt::UTC);
    QList<QJsonObject> out;
    out.reserve(n);
    // Prepending puts the highest id first, so for n = 3 the list is ids 3, 2, 1.
    for (int id = 1; id <= n; ++id)
        out.prepend(messageJson(id, random, clock));
    return out;
}

// Parses each generated object into a Message; .value() assumes every parse succeeds.
QList<Message> history(int n)
{
    QList<Message> out;
    for (const QJsonObject &o : historyJson(n))
        out.append(Message::fromJson(o).value());
    return out;
}

// Viewer u1, with the unread boundary at message id 100.
DisplayInput input()
{
    DisplayInput in;
    in.userId = QStringLiteral("u1");
    in.unreadBoundary = MessageId::fromString(u"100");
    in.zone = kZone;
    return in;
}

const TimeForms &forms()
{
    // Built once and shared by every caller, with a fixed current date.
    static const TimeForms f(kZone, QDate(2026, 12, 13));
    return f;
}

void BM_DisplayRules(benchmark::State &state)
{
    const QList<Message> messages = history(int(state.range(0)));
    const DisplayInput in = input();
    for (auto _ : state)
        benchmark::DoNotOptimize(computeDisplay(messages, in));
    // Items are messages, so the reported rate is messages per second.
    state.SetItemsProcessed(state.iterations() * state.range(0));
}
BENCHMARK(BM_DisplayRules)->Arg(5000)->Arg(10000)->Unit(benchmark::kMillisecond);

void BM_BuildRows(benchmark::State &state)
{
    const QList<Message> messages = history(int(state.range(0)));
    const DisplayInput in = input();
    for (auto _ : state)
        benchmark::DoNotOptimize(buildRows(messages, in));
    state.SetItemsProcessed(state.iterations() * state.range(0));
}
BENCHMARK(BM_BuildRows)->Arg(5000)->Arg(10000)->Unit(benchmark::kMillisecond);

// A reload that brings one new message and one edit: rules, rows and the model diff.
void BM_ReloadUpdate(benchmark::State &state)
{
    // all holds n + 1 messages, newest first. before drops the newest one, so going from before to
    // after adds one message at the top and edits the message at index n/2 of the full list.
    const int n = int(state.range(0));
    QList<Message> all = history(n + 1);
    QList<Message> before = all.mid(1);
    QList<Message> after = all;
    after[n / 2].body += QStringLiteral(" (правка)");
    const DisplayInput in = input();
    MessageListModel model(QStringLiteral("u1"), false);
    for (auto _ : state) {
        // The untimed apply resets the model to before, so every timed apply is the same diff.
        // Without it, later iterations would diff after against itself.
        state.PauseTiming();
        model.apply(buildRows(before, in), forms());
        state.ResumeTiming();
        model.apply(buildRows(after, in), forms());
    }
    state.SetItemsProcessed(state.iterations() * n);
}
BENCHMARK(BM_ReloadUpdate)->Arg(5000)->Arg(10000)->Unit(benchmark::kMillisecond);

// The diff alone for an older page of 50 added at the end.
void BM_DiffOlderPage(benchmark::State &state)
{
    const int n = int(state.range(0));
    const QList<Message> all = history(n + 50);
    // before is the newest n messages. after appends the 50 older ones at the end, like a loaded
    // older page.
    const QList<MessageRow> before = buildRows(all.mid(0, n), input());
    const QList<MessageRow> after = buildRows(all, input());
    MessageListModel model(QStringLiteral("u1"), false);
    for (auto _ : state) {
        state.PauseTiming();
        model.apply(before);
        state.ResumeTiming();
        model.apply(after);
    }
}
BENCHMARK(BM_DiffOlderPage)->Arg(5000)->Arg(10000)->Unit(benchmark::kMillisecond);

// A whole reload of 20 pages of 50 through the real request path and socketless view.
void BM_Reload20Pages(benchmark::State &state)
{
    constexpr int kPage = 50;
    // Served newest first, 1000 messages in pages of 50.
    const QList<QJsonObject> all = historyJson(20 * kPage);
    test::HttpTestServer server;
    server.handle("GET", QStringLiteral("/channels/c1/messages"), [&](const test::RecordedRequest &r, test::Responder answer) {
        // Without before, the page starts at index 0. Otherwise it starts just past the message
        // with that id; an unknown id pushes start past the end, giving an empty page with no
        // next_before.
        const QString before = QUrlQuery(r.query).queryItemValue(QStringLiteral("before"));
        qsizetype start = 0;
        if (!before.isEmpty()) {
            while (start < all.size() && all.at(start).value("id").toString() != before)
                ++start;
            ++start;
        }
        QJsonArray page;
        for (qsizetype i = start; i < std::min(all.size(), start + kPage); ++i)
            page.append(all.at(i));
        // For example, the first page covers indexes 0–49 and points next_before at the id of
        // index 49; the page from 950 reports no more.
        const bool more = start + kPage < all.size();
        answer.reply(test::CannedReply::json(200, QJsonObject{
            {"messages", page},
            {"next_before", more ? QJsonValue(page.last().toObject().value("id")) : QJsonValue()},
            {"last_read", QJsonValue()}}));
    });
    // This handler never calls its responder, so a ticket request gets no answer.
    server.handle("POST", QStringLiteral("/channels/c1/socket-ticket"), [](const test::RecordedRequest &, test::Responder) {});
    MemorySecretStore store;
    ServiceClient client(server.baseUrl(), store);
    // Neither fake handler reads the Authorization header, so any token pair works here.
    client.setSession(std::make_shared<TokenPair>(TokenPair{QStringLiteral("a"), QStringLiteral("r")}));
    ManualWindowState window(false, false);
    Channel channel;
    channel.id = QStringLiteral("c1");
    User user;
    user.id = QStringLiteral("u1");
    ChannelView view(client, channel, user, Role::Member, &window, nullptr);
    // The first page plus 19 older pages fill the view with 20 pages before timing starts.
    view.start();
    while (view.loading())
        QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents);
    for (int i = 1; i < 20; ++i) {
        view.loadOlder();
        while (view.loading())
            QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents);
    }
    // Each iteration is one full reload, waited out on the event loop; the benchmark uses real
    // time because most of the wait is on the socket, not CPU.
    for (auto _ : state) {
        view.load();
        while (view.loading())
            QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents);
    }
    // Reports how many messages the view holds after the last reload, e.g. 1000 when all 20 pages
    // came back.
    state.counters["messages"] = view.messages()->count();
}
BENCHMARK(BM_Reload20Pages)->Unit(benchmark::kMillisecond)->UseRealTime();

#ifdef LUMETRA_BENCH_WITH_SERVICE
void waitWhileLoading(const ChannelView &view)
{
    while (view.loading())
        QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents);
}

// The same reload against the reference service on loopback: 20 of its pages.
void BM_Reload20PagesService(benchmark::State &state)
{
    namespace kit = lumetra::testkit;
    // The service is a separate process; if it does not start, the benchmark is skipped with an
    // error instead of timing nothing.
    kit::ServiceProcess service;
    if (!service.start()) {
        state.SkipWithError("the reference service did not start");
        return;
    }
    kit::Client rest(service.api());
    const kit::User owner = kit::registerUser(rest, QStringLiteral("bench"));
    const QString community = kit::createCommunity(rest, owner);
    Channel channel;
    channel.id = kit::createChannel(rest, owner, community);
    // 1000 messages are posted through the service's REST API before the view connects, matching
    // the 20 pages of 50 in the local run.
    for (int i = 0; i < 20 * 50; ++i)
        kit::sendMessage(rest, owner, channel.id, QStringLiteral("Сообщение %1 для замера перезагрузки").arg(i));
    MemorySecretStore store;
    ServiceClient client(service.api(), store);
    client.setSession(std::make_shared<TokenPair>(TokenPair{owner.token, owner.refresh}));
    ManualWindowState window(false, false);
    User user;
    user.id = owner.id;
    ChannelView view(client, channel, user, Role::Owner, &window, nullptr);
    view.start();
    waitWhileLoading(view);
    for (int i = 1; i < 20; ++i) {
        view.loadOlder();
        waitWhileLoading(view);
    }
    for (auto _ : state) {
        view.load();
        waitWhileLoading(view);
    }
    state.counters["messages"] = view.messages()->count();
    // The view is closed before the locals are destroyed in reverse order, so the service process
    // goes last.
    view.close();
}
BENCHMARK(BM_Reload20PagesService)->Unit(benchmark::kMillisecond)->UseRealTime();
#endif

// Heap bytes per loaded message beyond its body text: parsed records plus model rows.
void reportMemory(int n)
{
    // The JSON is built before the baseline is taken, so its heap use is not counted.
    const QList<QJsonObject> json = historyJson(n);
    // glibc's malloc_trim returns free memory first, and uordblks is the number of bytes in
    // allocated blocks.
    malloc_trim(0);
    const size_t before = mallinfo2().uordblks;
    {
        QList<Message> messages;
        messages.reserve(n);
        for (const QJsonObject &o : json)
            messages.append(Message::fromJson(o).value());
        MessageListModel model(QStringLiteral("u1"), false);
        model.apply(buildRows(messages, input()), forms());
        // The parsed list is freed before the second reading, so only what the model rows keep is
        // counted.
        messages.clear();
        messages.squeeze();
        const size_t after = mallinfo2().uordblks;
        size_t text = 0;
        // Body text is counted at two bytes per QChar. For example, 5000 messages that add
        // 6,000,000 bytes, 1,000,000 of them body text, print 1000 bytes beyond the text and 1200
        // with it.
        for (const MessageRow &row : model.rows())
            text += size_t(row.message.body.size()) * sizeof(QChar);
        std::printf("memory: %d messages, %.0f bytes per message beyond its body text (%.0f with it)\n", n,
                    double(after - before - text) / n, double(after - before) / n);
    }
}

} // namespace

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    // The memory report runs after the benchmarks and ignores any benchmark filter.
    reportMemory(5000);
    reportMemory(10000);
    benchmark::Shutdown();
    return 0;
}
