// The role rules enforced by the service: every role-restricted action against
// every role (owner, administrator, moderator, member, and someone outside the
// community), with the effect checked on success and no change on refusal.
#include "servicekit.h"

#include <QJsonDocument>
#include <QTest>

using namespace lumetra::testkit;

namespace {

// The five acting roles, in the column order of every Rule's expected array; "outsider" is
// registered but never added to the community.
const QStringList kActors{"owner", "administrator", "moderator", "member", "outsider"};

// One row per action (and target role): the status expected for each actor in
// the order of kActors.
struct Rule
{
    // Matched by the if-chain in matrix(); a name missing there fails its rows with "unknown
    // action".
    const char *action;
    const char *target; // "", a role, or "self"
    // Status per actor. A 2xx status means the effect is then checked; a 4xx status means the
    // error code and an unchanged snapshot are checked.
    int expected[5];
};

// 36 rules, each expanded by matrix_data() into five rows, one per actor, so 180 rows in all.
const Rule kRules[] = {
    {"list members", "", {200, 200, 200, 200, 404}},
    {"rename community", "", {204, 204, 403, 403, 404}},
    {"delete community", "", {204, 403, 403, 403, 404}},
    {"leave", "", {409, 204, 204, 204, 404}},
    {"create channel", "", {201, 201, 403, 403, 404}},
    {"edit channel", "", {204, 204, 403, 403, 404}},
    {"delete channel", "", {204, 204, 403, 403, 404}},
    {"list bans", "", {200, 200, 403, 403, 404}},
    {"unban", "", {204, 204, 403, 403, 404}},
    {"create invite", "", {201, 201, 201, 403, 404}},
    {"delete own message", "", {204, 204, 204, 204, 404}},
    {"delete others' message", "", {204, 204, 204, 403, 404}},
    {"edit others' message", "", {403, 403, 403, 403, 404}},
    {"kick", "owner", {403, 403, 403, 403, 404}},
    {"kick", "administrator", {204, 403, 403, 403, 404}},
    {"kick", "moderator", {204, 204, 403, 403, 404}},
    {"kick", "member", {204, 204, 204, 403, 404}},
    {"kick", "self", {403, 403, 403, 403, 404}},
    {"make member", "owner", {403, 403, 403, 403, 404}},
    {"make member", "administrator", {204, 403, 403, 403, 404}},
    {"make member", "moderator", {204, 204, 403, 403, 404}},
    {"make member", "self", {403, 403, 403, 403, 404}},
    {"make moderator", "member", {204, 204, 403, 403, 404}},
    {"make administrator", "moderator", {204, 403, 403, 403, 404}},
    {"make administrator", "member", {204, 403, 403, 403, 404}},
    {"make owner", "member", {403, 403, 403, 403, 404}},
    {"ban", "owner", {403, 403, 403, 403, 404}},
    {"ban", "administrator", {204, 403, 403, 403, 404}},
    {"ban", "moderator", {204, 204, 403, 403, 404}},
    {"ban", "member", {204, 204, 403, 403, 404}},
    {"ban", "self", {403, 403, 403, 403, 404}},
    {"ban by login", "administrator", {204, 403, 403, 403, 404}},
    {"ban by login", "member", {204, 204, 403, 403, 404}},
    {"transfer ownership", "administrator", {204, 403, 403, 403, 404}},
    {"transfer ownership", "member", {204, 403, 403, 403, 404}},
    {"transfer ownership", "self", {400, 403, 403, 403, 404}},
};

} // namespace

// Runs every rule for every actor against one service started once, with a fresh community built
// before each row in init() and removed after it in cleanup().
class PermissionsTest : public QObject
{
    Q_OBJECT

    std::unique_ptr<ServiceProcess> svc;
    // Both svc and c are created in initTestCase and kept for the whole run.
    std::unique_ptr<Client> c;
    // Filled once in initTestCase. Actors use the plain role names and targets use the "2"
    // accounts, so an actor only acts on itself when the rule says "self".
    QHash<QString, User> users; // owner, administrator, administrator2, moderator, moderator2, member, member2, outsider, banned

    // A fresh community per row; the actor of each role is "<role>", the target "<role>2".
    QString community, channel, ownMessage, othersMessage;

    // Every name in kActors is also a key of users, so each actor is the account of exactly that
    // role.
    const User &actorFor(const QString &role) { return users[role]; }
    // Example: target "moderator" for actor "administrator" gives moderator2; "self" for actor
    // "outsider" gives the outsider, who is not a member.
    const User &targetFor(const QString &target, const QString &actorRole)
    {
        if (target == QLatin1String("self"))
            return users[actorRole];
        // There is a single owner account, so "owner" has no "2" account to map to.
        if (target == QLatin1String("owner"))
            return users["owner"];
        return users[target + "2"];
    }

    // Joins raw response bodies, so any byte difference makes two snapshots unequal, including a
    // change of order, a rename or a role change.
    QString snapshot()
    {
        // Everything the rules protect, as the owner of the community sees it.
        QStringList parts;
        for (const char *p : {"/members", "/channels", "/bans"})
            parts << QString::fromUtf8(c->call("GET", "/communities/" + community + p, QJsonValue::Undefined, users["owner"].token).raw);
        // The owner's list of communities carries the community's name and description, so a
        // refused rename would show up here.
        parts << QString::fromUtf8(c->call("GET", "/communities", QJsonValue::Undefined, users["owner"].token).raw);
        // member2's message is included, so a refused edit or delete of a message would change the
        // snapshot.
        parts << QString::fromUtf8(c->call("GET", "/channels/" + channel + "/messages", QJsonValue::Undefined, users["owner"].token).raw);
        return parts.join('\n');
    }

    // Returns an empty string when the user is not listed. It is also empty when viewer cannot
    // list the members, because arr() of a non-array reply is empty. The effect checks rely on the
    // empty result for removed users.
    QString roleOf(const QString &userId, const User &viewer)
    {
        for (const QJsonValue &v : c->call("GET", "/communities/" + community + "/members", QJsonValue::Undefined, viewer.token).arr())
            if (v.toObject().value("id").toString() == userId)
                return v.toObject().value("role").toString();
        return {};
    }

private slots:
    // Runs once: one service and nine accounts shared by all rows.
    void initTestCase()
    {
        svc = std::make_unique<ServiceProcess>();
        QVERIFY2(svc->start(), qPrintable(svc->output()));
        c = std::make_unique<Client>(svc->api());
        for (const char *name : {"owner", "administrator", "administrator2", "moderator", "moderator2", "member",
                                 "member2", "outsider", "banned"}) {
            const User u = registerUser(*c, QString::fromLatin1(name));
            // An empty token means registration failed, and later rows would then act without
            // credentials.
            QVERIFY(!u.token.isEmpty());
            users.insert(QString::fromLatin1(name), u);
        }
        // Being a mega admin (and a service administrator) grants nothing in a community.
        QCOMPARE(svc->admin({"grant", users["member"].email, "--mega"}), 0);
    }

    // Before each row: a community "Matrix" owned by owner. It holds administrator, moderator and
    // member plus each one's "2" account, seven members in all. banned is banned without ever
    // joining. It has one text channel with one message by member2.
    void init()
    {
        community = createCommunity(*c, users["owner"], "Matrix");
        for (const char *role : {"administrator", "moderator", "member"}) {
            addMember(*c, users["owner"], community, users[role], role);
            addMember(*c, users["owner"], community, users[QString(role) + "2"], role);
        }
        QCOMPARE(c->call("POST", "/communities/" + community + "/bans/" + users["banned"].id, QJsonValue::Undefined,
                         users["owner"].token).status, 204);
        channel = createChannel(*c, users["owner"], community);
        // member2 never acts, so this message belongs to someone else for every actor.
        othersMessage = sendMessage(*c, users["member2"], channel, "by member2");
    }

    // Every account tries the delete, and refusals are ignored. So the community also goes after a
    // row that made another account its owner. After "delete community" every call fails and
    // nothing else happens.
    void cleanup()
    {
        for (const User &u : std::as_const(users))
            c->call("DELETE", "/communities/" + community, QJsonValue::Undefined, u.token);
    }

    // Row names join action, target and actor, e.g. "kick moderator by administrator".
    void matrix_data()
    {
        QTest::addColumn<QString>("action");
        QTest::addColumn<QString>("target");
        QTest::addColumn<QString>("actor");
        QTest::addColumn<int>("expected");
        for (const Rule &r : kRules)
            for (int i = 0; i < kActors.size(); ++i)
                QTest::addRow("%s %s by %s", r.action, r.target, qPrintable(kActors[i]))
                    << QString(r.action) << QString(r.target) << kActors[i] << r.expected[i];
    }

    void matrix()
    {
        QFETCH(QString, action);
        QFETCH(QString, target);
        QFETCH(QString, actor);
        QFETCH(int, expected);
        const User &a = actorFor(actor);
        // Actions without a target never read t; member2 only gives the reference something valid
        // to bind to.
        const User &t = target.isEmpty() ? users["member2"] : targetFor(target, actor);
        const QString base = "/communities/" + community;
        if (action == "delete own message") {
            // Members post their own message first. An outsider cannot post, so it is pointed at
            // member2's message and the rule expects 404.
            ownMessage = actor == "outsider" ? othersMessage : sendMessage(*c, a, channel, "mine");
            QVERIFY(!ownMessage.isEmpty());
        }
        // Taken after the setup message, so only the action itself can make the snapshot differ.
        const QString before = snapshot();
        // Used by both create and edit channel; the effect of either is then found by the name
        // "renamed".
        const QJsonObject channelBody{{"name", "renamed"}, {"description", ""}, {"kind", "text"}, {"parent_id", QJsonValue::Null}, {"position", 7}};
        Reply r;
        // Each action is one request with the actor's token. "make X" sends X, the text after the
        // five-character prefix, as the new role. "ban by login" pads the username with spaces,
        // and the 204 rows expect the service to accept it.
        if (action == "list members") r = c->call("GET", base + "/members", QJsonValue::Undefined, a.token);
        else if (action == "rename community") r = c->call("PATCH", base, QJsonObject{{"name", "Renamed"}, {"description", "d"}}, a.token);
        else if (action == "delete community") r = c->call("DELETE", base, QJsonValue::Undefined, a.token);
        else if (action == "leave") r = c->call("POST", base + "/leave", QJsonValue::Undefined, a.token);
        else if (action == "create channel") r = c->call("POST", base + "/channels", channelBody, a.token);
        else if (action == "edit channel") r = c->call("PATCH", base + "/channels/" + channel, channelBody, a.token);
        else if (action == "delete channel") r = c->call("DELETE", base + "/channels/" + channel, QJsonValue::Undefined, a.token);
        else if (action == "list bans") r = c->call("GET", base + "/bans", QJsonValue::Undefined, a.token);
        else if (action == "unban") r = c->call("DELETE", base + "/bans/" + users["banned"].id, QJsonValue::Undefined, a.token);
        else if (action == "create invite") r = c->call("POST", base + "/invites", QJsonObject{{"max_uses", 5}, {"expires_in_hours", 6}}, a.token);
        else if (action == "delete own message") r = c->call("DELETE", "/channels/" + channel + "/messages/" + ownMessage, QJsonValue::Undefined, a.token);
        else if (action == "delete others' message") r = c->call("DELETE", "/channels/" + channel + "/messages/" + othersMessage, QJsonValue::Undefined, a.token);
        else if (action == "edit others' message") r = c->call("PATCH", "/channels/" + channel + "/messages/" + othersMessage, QJsonObject{{"body", "edited"}}, a.token);
        else if (action == "kick") r = c->call("DELETE", base + "/members/" + t.id, QJsonValue::Undefined, a.token);
        else if (action.startsWith("make ")) r = c->call("PATCH", base + "/members/" + t.id, QJsonObject{{"role", action.mid(5)}}, a.token);
        else if (action == "ban") r = c->call("POST", base + "/bans/" + t.id, QJsonValue::Undefined, a.token);
        else if (action == "ban by login") r = c->call("POST", base + "/bans", QJsonObject{{"username", " " + t.username + " "}}, a.token);
        else if (action == "transfer ownership") r = c->call("POST", base + "/owner/" + t.id, QJsonValue::Undefined, a.token);
        else QFAIL("unknown action");

        QCOMPARE(r.status, expected);
        // Maps the expected status to the code the error body must carry. For example, the owner
        // leaving gives 409 owner_must_transfer, and the owner transferring to itself gives 400
        // invalid_input.
        const char *code = expected == 403 ? "forbidden" : expected == 404 ? "not_found" : expected == 409 ? "owner_must_transfer"
                         : expected == 400 ? "invalid_input" : "";
        if (expected >= 400) {
            QCOMPARE(r.code(), QString(code));
            // A refusal changes nothing (a mere change of order would show too).
            QCOMPARE(snapshot(), before);
            return;
        }
        // The effect happened.
        const User &owner = users["owner"];
        // Effect checks. The rename must show in the actor's own community list. Further down, a
        // member list must hold 7 entries (owner plus two of each other role) and the ban list
        // exactly 1 (banned).
        if (action == "rename community")
            QVERIFY(c->call("GET", "/communities", QJsonValue::Undefined, a.token).raw.contains("\"Renamed\""));
        else if (action == "delete community")
            QCOMPARE(c->call("GET", base + "/members", QJsonValue::Undefined, owner.token).status, 404);
        else if (action == "leave" || action == "kick" || action == "ban" || action == "ban by login") {
            // "leave" removes the actor; kick, ban and ban by login remove the target.
            const User &gone = action == "leave" ? a : t;
            QCOMPARE(roleOf(gone.id, owner), QString());
            // A removed user counts as outside the community, so even listing its channels gives
            // 404.
            QCOMPARE(c->call("GET", base + "/channels", QJsonValue::Undefined, gone.token).status, 404);
            const bool banned = action.startsWith("ban");
            // The removed user's id is in the ban list only after a ban, not after leave or kick.
            QCOMPARE(c->call("GET", base + "/bans", QJsonValue::Undefined, owner.token).raw.contains(gone.id.toUtf8()), banned);
            // A kicked member may come back by invite; a banned one may not.
            const Reply back = c->call("POST", "/invites/join", QJsonObject{{"code", createInvite(*c, owner, community)}}, gone.token);
            QCOMPARE(back.status, banned ? 403 : 200);
        } else if (action == "create channel")
            QVERIFY(c->call("GET", base + "/channels", QJsonValue::Undefined, owner.token).raw.contains("\"renamed\""));
        else if (action == "edit channel")
            QVERIFY(c->call("GET", base + "/channels", QJsonValue::Undefined, owner.token).raw.contains("\"renamed\""));
        else if (action == "delete channel")
            QVERIFY(!c->call("GET", base + "/channels", QJsonValue::Undefined, owner.token).raw.contains(channel.toUtf8()));
        else if (action == "unban")
            QCOMPARE(c->call("GET", base + "/bans", QJsonValue::Undefined, owner.token).arr().size(), 0);
        else if (action == "create invite")
            QCOMPARE(r.obj().value("code").toString().size(), 64);
        else if (action == "delete own message" || action == "delete others' message") {
            // The deleted message's id must no longer occur anywhere in the owner's view of the
            // channel.
            const QString gone = action == "delete own message" ? ownMessage : othersMessage;
            QVERIFY(!c->call("GET", "/channels/" + channel + "/messages", QJsonValue::Undefined, owner.token).raw.contains(gone.toUtf8()));
        } else if (action.startsWith("make "))
            QCOMPARE(roleOf(t.id, owner), action.mid(5));
        else if (action == "transfer ownership") {
            // Viewed by t, the new owner. The previous owner is expected to stay on as
            // administrator, not to leave.
            QCOMPARE(roleOf(t.id, t), QString("owner"));
            QCOMPARE(roleOf(owner.id, t), QString("administrator"));
        } else if (action == "list members")
            QCOMPARE(r.arr().size(), 7);
        else if (action == "list bans")
            QCOMPARE(r.arr().size(), 1);
    }
};

// Builds a main on QCoreApplication, since the test uses only process and network classes.
QTEST_GUILESS_MAIN(PermissionsTest)
#include "permissions_test.moc"
