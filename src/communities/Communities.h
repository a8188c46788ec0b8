#pragma once
// The signed-in workspace: the user's communities, the selected community with its
// channels, members, bans and voice presence, the community and channel dialogs, members
// and moderation, invites, the background refresh and the new-message notification.
//
// One object lives while a user is signed in. Every user action that talks to the service
// runs through the action runner (busy flag, one error text, 401 raises sessionExpired, a
// form submitted twice sends once). The selected community is a CommunityScope: every
// request made for it has the scope (or a run inside it) as its context, so an answer for
// a selection that has moved on never lands. The lists change only by the refresh and by
// the view's own actions; a refresh sent before an action started or ended is dropped.
// The selected text channel is open in a chat view the workspace owns (OpenChannel): it
// is handed the channel's record and the user's rights, and every change of either.

#include "ActionRunner.h"
#include "CommunityScope.h"
#include "InviteOptions.h"
#include "OpenChannel.h"
#include "RoleRules.h"
#include "WorkspaceModels.h"
#include "client/records.h"
#include "client/result.h"

#include <QObject>
#include <QPointer>
#include <QSet>
#include <QString>
#include <QVariantList>
#include <QtQml/qqmlregistration.h>

#include <functional>
#include <memory>
#include <optional>

namespace lumetra {

class ClipboardService;
class Clock;
class ConfirmationService;
class Host;
class Preferences;
class ServiceClient;
class Timer;
namespace chat {
class ChannelViewFactory;
}

// What the workspace needs from the program, built by it and handed in.
class CommunitiesServices : public QObject
{
    Q_OBJECT
    QML_ELEMENT
    QML_UNCREATABLE("Built by the program")
    // The confirmation box the view draws, when confirmations go through one.
    Q_PROPERTY(QObject *confirmationDialog READ confirmationDialog CONSTANT)
public:
    CommunitiesServices(ServiceClient &client, Host &host, Preferences &preferences, Clock &clock,
                        ConfirmationService &confirmation, ClipboardService &clipboard,
                        chat::ChannelViewFactory &channelViews, QObject *parent = nullptr)
        : QObject(parent), client(client), host(host), preferences(preferences), clock(clock),
          confirmation(confirmation), clipboard(clipboard), channelViews(channelViews)
    {}
    QObject *confirmationDialog() const;
    ServiceClient &client;
    Host &host;
    Preferences &preferences;
    Clock &clock;
    ConfirmationService &confirmation;
    ClipboardService &clipboard;
    // Makes the open channel's view.
    chat::ChannelViewFactory &channelViews;
};

class Communities : public QObject
{
    Q_OBJECT
    QML_NAMED_ELEMENT(CommunitiesController)

    Q_PROPERTY(lumetra::CommunitiesServices *services READ services WRITE setServices NOTIFY servicesChanged)
    Q_PROPERTY(QString userId READ userId WRITE setUserId NOTIFY userIdChanged)
    Q_PROPERTY(QString pendingInvite READ pendingInvite WRITE setPendingInvite NOTIFY pendingInviteChanged)
    Q_PROPERTY(bool windowFocused READ windowFocused WRITE setWindowFocused NOTIFY windowFocusedChanged)

    // Lists
    Q_PROPERTY(QAbstractItemModel *communities READ communityModel CONSTANT)
    Q_PROPERTY(QAbstractItemModel *channelTree READ channelTree CONSTANT)
    Q_PROPERTY(QAbstractItemModel *memberGroups READ memberGroups CONSTANT)
    Q_PROPERTY(QAbstractItemModel *memberRows READ memberRows CONSTANT)
    Q_PROPERTY(QAbstractItemModel *bans READ banModel CONSTANT)
    Q_PROPERTY(int communityCount READ communityCount NOTIFY listsChanged)
    Q_PROPERTY(int channelCount READ channelCount NOTIFY listsChanged)
    Q_PROPERTY(int memberCount READ memberCount NOTIFY listsChanged)
    Q_PROPERTY(int banCount READ banCount NOTIFY listsChanged)
    Q_PROPERTY(QVariantList categories READ categoriesVariant NOTIFY listsChanged)

    // Selection
    Q_PROPERTY(QString selectedCommunityId READ selectedCommunityId NOTIFY selectionChanged)
    Q_PROPERTY(bool hasCommunity READ hasCommunity NOTIFY selectionChanged)
    Q_PROPERTY(QString communityName READ communityName NOTIFY selectionChanged)
    Q_PROPERTY(QString communityDescription READ communityDescription NOTIFY selectionChanged)
    // The user's role in the selected community and what it allows.
    Q_PROPERTY(lumetra::Rights rights READ rights NOTIFY selectionChanged)
    Q_PROPERTY(QString selectedChannelId READ selectedChannelId NOTIFY channelSelectionChanged)
    // The selected channel's id when it is a listed text channel; empty otherwise.
    Q_PROPERTY(QString selectedTextChannelId READ selectedTextChannelId NOTIFY channelSelectionChanged)
    // The selected text channel, open in its chat view.
    Q_PROPERTY(lumetra::OpenChannel *openChannel READ openChannel CONSTANT)

    // View state
    Q_PROPERTY(QString openDialog READ openDialog NOTIFY openDialogChanged)
    Q_PROPERTY(QString communitySection READ communitySection NOTIFY sectionChanged)
    Q_PROPERTY(QString shownSection READ shownSection NOTIFY sectionChanged)
    Q_PROPERTY(QVariantList sections READ sections NOTIFY sectionChanged)
    Q_PROPERTY(bool menuOpen READ menuOpen WRITE setMenuOpen NOTIFY menuOpenChanged)
    Q_PROPERTY(bool drawerOpen READ drawerOpen WRITE setDrawerOpen NOTIFY drawerOpenChanged)
    Q_PROPERTY(bool membersPanelShown READ membersPanelShown WRITE setMembersPanelShown NOTIFY membersPanelShownChanged)
    Q_PROPERTY(bool busy READ busy NOTIFY busyChanged)
    Q_PROPERTY(QString errorText READ errorText NOTIFY errorTextChanged)
    Q_PROPERTY(bool firstLoad READ firstLoad NOTIFY firstLoadChanged)

    // Form check: which field ("createName", "settingsName", "channelName",
    // "channelPosition"; empty for none) and its message.
    Q_PROPERTY(QString invalidField READ invalidField NOTIFY formCheckChanged)
    Q_PROPERTY(QString formCheckMessage READ formCheckMessage NOTIFY formCheckChanged)

    // Create and join
    Q_PROPERTY(QString createName READ createName WRITE setCreateName NOTIFY createFormChanged)
    Q_PROPERTY(QString createDescription READ createDescription WRITE setCreateDescription NOTIFY createFormChanged)
    Q_PROPERTY(QString joinCode READ joinCode WRITE setJoinCode NOTIFY joinCodeChanged)

    // Settings form
    Q_PROPERTY(QString settingsName READ settingsName WRITE setSettingsName NOTIFY settingsFormChanged)
    Q_PROPERTY(QString settingsDescription READ settingsDescription WRITE setSettingsDescription NOTIFY settingsFormChanged)

    // Channel form
    Q_PROPERTY(QString channelName READ channelName WRITE setChannelName NOTIFY channelFormChanged)
    Q_PROPERTY(QString channelDescription READ channelDescription WRITE setChannelDescription NOTIFY channelFormChanged)
    Q_PROPERTY(QString channelKind READ channelKind WRITE setChannelKind NOTIFY channelFormChanged)
    Q_PROPERTY(QString channelParentId READ channelParentId WRITE setChannelParentId NOTIFY channelFormChanged)
    Q_PROPERTY(QString channelPosition READ channelPosition WRITE setChannelPosition NOTIFY channelFormChanged)
    Q_PROPERTY(QString editingChannelId READ editingChannelId NOTIFY channelFormChanged)
    Q_PROPERTY(QString channelDialogTitle READ channelDialogTitle NOTIFY channelFormChanged)

    // Moderation
    Q_PROPERTY(QString banLogin READ banLogin WRITE setBanLogin NOTIFY banLoginChanged)

    // Invites
    Q_PROPERTY(int inviteHours READ inviteHours WRITE setInviteHours NOTIFY inviteOptionsChanged)
    Q_PROPERTY(int inviteUses READ inviteUses WRITE setInviteUses NOTIFY inviteOptionsChanged)
    Q_PROPERTY(QVariantList lifetimeChoices READ lifetimeChoices CONSTANT)
    Q_PROPERTY(QVariantList usesChoices READ usesChoices CONSTANT)
    Q_PROPERTY(QString lastInviteCode READ lastInviteCode NOTIFY lastInviteCodeChanged)
    Q_PROPERTY(QString inviteLink READ inviteLink NOTIFY lastInviteCodeChanged)
    // "link", "code" or empty: the copy button that shows "Готово".
    Q_PROPERTY(QString copiedMark READ copiedMark NOTIFY copiedMarkChanged)

public:
    static constexpr int RefreshIntervalMs = 10000;
    static constexpr int PresenceIntervalMs = 3000;
    static constexpr int CopiedMarkMs = 2000;
    static constexpr int NameMax = 80;
    static constexpr int DescriptionMax = 400;
    static constexpr int CodeMax = 64;
    static constexpr int LoginMax = 24;

    explicit Communities(QObject *parent = nullptr);
    Communities(CommunitiesServices &services, const QString &userId, QObject *parent = nullptr);
    ~Communities() override;

    CommunitiesServices *services() const { return m_services; }
    void setServices(CommunitiesServices *services);
    QString userId() const { return m_userId; }
    void setUserId(const QString &id);
    QString pendingInvite() const { return m_pendingInvite; }
    void setPendingInvite(const QString &code);
    bool windowFocused() const { return m_windowFocused; }
    void setWindowFocused(bool focused);

    // Records as the workspace holds them.
    const QList<Community> &communityList() const { return m_communities; }
    const QList<Channel> &channels() const { return m_channels; }
    const QList<Member> &members() const { return m_members; }
    const QList<BannedUser> &banList() const { return m_bans; }
    const PresenceMap &presence() const { return m_presence; }
    const QSet<QString> &collapsedCategories() const { return m_collapsed; }
    std::optional<Community> selectedCommunity() const;
    std::optional<Channel> selectedTextChannel() const;

    CommunityListModel *communityModel() { return &m_communityModel; }
    ChannelTreeModel *channelTree() { return &m_channelTree; }
    MemberGroupsModel *memberGroups() { return &m_memberGroups; }
    MemberRowsModel *memberRows() { return &m_memberRows; }
    BanListModel *banModel() { return &m_banModel; }
    int communityCount() const { return int(m_communities.size()); }
    int channelCount() const { return int(m_channels.size()); }
    int memberCount() const { return int(m_members.size()); }
    int banCount() const { return int(m_bans.size()); }
    QVariantList categoriesVariant() const;

    QString selectedCommunityId() const { return m_selectedId; }
    bool hasCommunity() const { return selectedCommunity().has_value(); }
    QString communityName() const;
    QString communityDescription() const;
    Rights rights() const;
    int roleRank() const { return rights().rank(); }
    bool canInvite() const { return rights().canInvite(); }
    bool canManage() const { return rights().canManage(); }
    bool isOwner() const { return rights().isOwner(); }
    QString selectedChannelId() const { return m_selectedChannelId; }
    QString selectedTextChannelId() const;
    OpenChannel *openChannel() { return &m_openChannel; }

    QString openDialog() const { return m_openDialog; }
    QString communitySection() const { return rules::sectionKey(m_section); }
    QString shownSection() const { return rules::sectionKey(rules::effectiveSection(m_section, roleRank())); }
    QVariantList sections() const;
    bool menuOpen() const { return m_menuOpen; }
    void setMenuOpen(bool open);
    bool drawerOpen() const { return m_drawerOpen; }
    void setDrawerOpen(bool open);
    bool membersPanelShown() const { return m_membersPanelShown; }
    void setMembersPanelShown(bool shown);
    bool busy() const { return m_runner.busy(); }
    QString errorText() const { return m_runner.errorText(); }
    // The very first load of the communities list is running.
    bool firstLoad() const { return busy() && m_communities.isEmpty(); }
    QString invalidField() const { return m_invalidField; }
    QString formCheckMessage() const { return m_formCheckMessage; }

    QString createName() const { return m_createName; }
    void setCreateName(const QString &v);
    QString createDescription() const { return m_createDescription; }
    void setCreateDescription(const QString &v);
    QString joinCode() const { return m_joinCode; }
    void setJoinCode(const QString &v);
    QString settingsName() const { return m_settingsName; }
    void setSettingsName(const QString &v);
    QString settingsDescription() const { return m_settingsDescription; }
    void setSettingsDescription(const QString &v);

    QString channelName() const { return m_channelForm.name; }
    void setChannelName(const QString &v);
    QString channelDescription() const { return m_channelForm.description; }
    void setChannelDescription(const QString &v);
    QString channelKind() const { return channelKindName(m_channelForm.kind); }
    void setChannelKind(const QString &v);
    QString channelParentId() const { return m_channelForm.parentId; }
    void setChannelParentId(const QString &v);
    QString channelPosition() const { return m_channelForm.position; }
    void setChannelPosition(const QString &v);
    QString editingChannelId() const { return m_editingChannelId; }
    QString channelDialogTitle() const;

    QString banLogin() const { return m_banLogin; }
    void setBanLogin(const QString &v);

    int inviteHours() const { return m_inviteHours; }
    void setInviteHours(int hours);
    int inviteUses() const { return m_inviteUses; }
    void setInviteUses(int uses);
    QVariantList lifetimeChoices() const;
    QVariantList usesChoices() const;
    QString lastInviteCode() const { return m_lastInviteCode; }
    QString inviteLink() const { return m_lastInviteCode.isEmpty() ? QString() : invites::inviteLink(m_lastInviteCode); }
    QString copiedMark() const { return m_copiedMark; }

public slots:
    // The view appeared: load the communities and start the refresh. The view going away
    // (destruction) stops every timer.
    void start();
    void stop();

    // Navigation
    void clickCommunity(const QString &id);
    void clickChannel(const QString &id);
    void toggleCategory(const QString &id);
    void toggleMenu() { setMenuOpen(!m_menuOpen); }
    void toggleMembersPanel() { setMembersPanelShown(!m_membersPanelShown); }
    // Escape: closes the community menu and the navigation drawer.
    void escape();
    // The open channel's view marked `channelId` read.
    void channelRead(const QString &channelId);
    void clearError() { m_runner.clearError(); }

    // Dialog switch: "create", "join", "channel", "community" (with a section key).
    void openDialogNamed(const QString &dialog, const QString &section = {});
    void openCommunityDialog(const QString &section) { openDialogNamed(QStringLiteral("community"), section); }
    // The community menu's settings item: overview for rank 2 and up, else members.
    void openSettingsOrAbout();
    void chooseSection(const QString &section);
    void closeDialog();

    void submitCreate();
    void submitJoin();
    void declineInvite();
    void saveSettings();

    // Channels: a new item of kind "text", "voice" or "category", optionally inside a
    // category; editing an existing one.
    void startNewChannel(const QString &kind = QStringLiteral("text"), const QString &parentId = {});
    void editChannel(const QString &id);
    void saveChannel();
    void deleteChannel();
    void leaveOrDeleteCommunity();

    // Members and moderation
    void changeRole(const QString &userId, const QString &role);
    void kick(const QString &userId);
    void ban(const QString &userId);
    void transferOwnership(const QString &userId);
    void banByLogin();
    void unban(const QString &userId);

    // Invites
    void createInvite();
    void copyInviteLink() { copy(QStringLiteral("link"), inviteLink()); }
    void copyInviteCode() { copy(QStringLiteral("code"), m_lastInviteCode); }

signals:
    void servicesChanged();
    void userIdChanged();
    void pendingInviteChanged();
    void windowFocusedChanged();
    void listsChanged();
    void selectionChanged();
    void channelSelectionChanged();
    void openDialogChanged();
    void sectionChanged();
    void menuOpenChanged();
    void drawerOpenChanged();
    void membersPanelShownChanged();
    void busyChanged();
    void firstLoadChanged();
    void errorTextChanged();
    void formCheckChanged();
    void createFormChanged();
    void joinCodeChanged();
    void settingsFormChanged();
    void channelFormChanged();
    void banLoginChanged();
    void inviteOptionsChanged();
    void lastInviteCodeChanged();
    void copiedMarkChanged();
    void presenceChanged();

    void sessionExpired();
    void inviteCleared();
    // A voice channel was clicked.
    void joinVoice(const lumetra::Channel &channel);

public:
    // Work that may fail; `done` gets the failure, or nothing on success.
    using Done = ActionRunner::Done;
    // An action run by the runner; `run` is the context of its requests.
    using Action = ActionRunner::Body;
    // Runs `action` as the action `name` (see ActionRunner); with `scope`, it ends unheard
    // when that selection goes. False when an action of that name is already running.
    bool runAction(const QString &name, Action action, std::function<void(bool ok)> after = {},
                   QObject *scope = nullptr);

    // The refresh tick (normally run by the 10 s timer).
    void refreshTick();

private:
    struct ChannelForm
    {
        QString name;
        QString description;
        ChannelKind kind = ChannelKind::Text;
        QString parentId;
        QString position = QStringLiteral("0");
    };

    // Loads
    void loadCommunities(Done done);
    void selectCommunity(const QString &id, Done done);
    void loadCommunity(QObject *context, Done done);
    void reloadAll(Done done); // communities list, then the selected community
    void selectFirstTextChannel();
    void setCommunities(const QList<Community> &communities);
    void setCommunityLists(const QList<Member> &members, const QList<Channel> &channels, const QList<BannedUser> &bans);
    void setChannels(const QList<Channel> &channels);
    void setMembers(const QList<Member> &members);
    void setBans(const QList<BannedUser> &bans);
    void setSelectedChannel(const QString &id);
    // The open channel's view shows the selected text channel as the lists now have it.
    void followOpenChannel();
    void rebuildChannelTree();
    void rebuildMemberRows();

    // Refresh, presence, notification
    void restartPresence();
    void pollPresence();
    void setPresence(PresenceMap presence);
    void notifyNewMessages(int count);

    // State helpers
    QString communityPath(const QString &suffix = {}) const;
    void setError(const QString &message) { m_runner.setErrorText(message); }
    void setFormCheck(const QString &field, const QString &message);
    // An edit of the field the form check marked clears the mark once the value is right.
    void recheck(const QString &field, bool valid);
    // A channel position typed as a whole number 0..2147483647.
    static std::optional<int> positionFromText(const QString &text);
    void setUp();
    void setOpenDialog(const QString &dialog);
    void resetChannelForm();
    void resetSettingsForm();
    void setLastInviteCode(const QString &code);
    void setCopiedMark(const QString &mark);
    void copy(const QString &mark, const QString &text);
    void confirmThen(const QString &question, std::function<void()> then);
    void memberAction(const QString &userId, const QByteArray &method, const QString &path);
    const Member *memberById(const QString &id) const;
    bool ready() const { return m_services != nullptr; }

    CommunitiesServices *m_services = nullptr;
    QString m_userId;
    QString m_pendingInvite;
    bool m_windowFocused = false;
    bool m_started = false;

    QList<Community> m_communities;
    QString m_selectedId;
    // The selected community's scope; replaced on every selection.
    std::unique_ptr<CommunityScope> m_scope;
    QList<Channel> m_channels;
    QList<Member> m_members;
    QList<BannedUser> m_bans;
    PresenceMap m_presence;
    QString m_selectedChannelId;
    QSet<QString> m_collapsed;
    OpenChannel m_openChannel;

    CommunityListModel m_communityModel;
    ChannelTreeModel m_channelTree;
    MemberGroupsModel m_memberGroups;
    MemberRowsModel m_memberRows;
    BanListModel m_banModel;

    QString m_openDialog;
    rules::Section m_section = rules::Section::Overview;
    bool m_menuOpen = false;
    bool m_drawerOpen = false;
    bool m_membersPanelShown = false;
    ActionRunner m_runner;
    QString m_invalidField;
    QString m_formCheckMessage;

    QString m_createName, m_createDescription, m_joinCode;
    QString m_settingsName, m_settingsDescription;
    ChannelForm m_channelForm;
    QString m_editingChannelId;
    QString m_banLogin;

    int m_inviteHours = invites::DefaultHours;
    int m_inviteUses = invites::DefaultUses;
    QString m_lastInviteCode;
    QString m_copiedMark;

    std::unique_ptr<Timer> m_refreshTimer;
    std::unique_ptr<Timer> m_presenceTimer;
    std::unique_ptr<Timer> m_copyTimer;
};

} // namespace lumetra
