#pragma once
// The root of the front-end: restores the session at start, runs the sign-in
// and registration form, holds the signed-in user, the pending invite and the
// two application dialogs, and signs out (from its button and whenever a
// hosted view reports that the session expired).

#include "FormRules.h"
#include "client/records.h"
#include "client/result.h"

#include <QObject>
#include <QString>
#include <QVariantMap>
#include <QtQml/qqmlregistration.h>

#include <functional>
#include <optional>

namespace lumetra {

class Host;
class ServiceClient;

class AppFrame : public QObject
{
    Q_OBJECT
    QML_ELEMENT
    QML_UNCREATABLE("The frame is built by the program")

    // "restoring", "signIn" or "signedIn"
    Q_PROPERTY(QString screen READ screen NOTIFY screenChanged)
    Q_PROPERTY(bool restoring READ restoring NOTIFY screenChanged)
    Q_PROPERTY(bool hostPresent READ hostPresent CONSTANT)

    Q_PROPERTY(bool signedIn READ signedIn NOTIFY userChanged)
    Q_PROPERTY(QString userId READ userId NOTIFY userChanged)
    Q_PROPERTY(QString userDisplayName READ userDisplayName NOTIFY userChanged)
    Q_PROPERTY(QString userLogin READ userLogin NOTIFY userChanged)
    Q_PROPERTY(bool userIsAdmin READ userIsAdmin NOTIFY userChanged)
    Q_PROPERTY(bool userMegaAdmin READ userMegaAdmin NOTIFY userChanged)

    // "login" or "register"
    Q_PROPERTY(QString mode READ mode NOTIFY modeChanged)
    // "undetermined", "required" or "notRequired"
    Q_PROPERTY(QString codeRequirement READ codeRequirement NOTIFY codeRequirementChanged)
    Q_PROPERTY(bool testerCodeShown READ testerCodeShown NOTIFY codeRequirementChanged)
    Q_PROPERTY(QString email READ email WRITE setEmail NOTIFY emailChanged)
    Q_PROPERTY(QString password READ password WRITE setPassword NOTIFY passwordChanged)
    Q_PROPERTY(QString login READ login WRITE setLogin NOTIFY loginChanged)
    Q_PROPERTY(QString displayName READ displayName WRITE setDisplayName NOTIFY displayNameChanged)
    Q_PROPERTY(QString testerCode READ testerCode WRITE setTesterCode NOTIFY testerCodeChanged)
    Q_PROPERTY(bool passwordShown READ passwordShown WRITE setPasswordShown NOTIFY passwordShownChanged)
    // The form check's mark: which field ("email", "login", "displayName",
    // "testerCode", "password"; empty for none) and its message.
    Q_PROPERTY(QString invalidField READ invalidField NOTIFY formCheckChanged)
    Q_PROPERTY(QString formCheckMessage READ formCheckMessage NOTIFY formCheckChanged)

    Q_PROPERTY(QString errorText READ errorText WRITE setErrorText NOTIFY errorTextChanged)
    Q_PROPERTY(bool busy READ busy NOTIFY busyChanged)
    Q_PROPERTY(bool settingsOpen READ settingsOpen WRITE setSettingsOpen NOTIFY settingsOpenChanged)
    Q_PROPERTY(bool codesOpen READ codesOpen WRITE setCodesOpen NOTIFY codesOpenChanged)
    Q_PROPERTY(bool hotkeyRecording READ hotkeyRecording WRITE setHotkeyRecording NOTIFY hotkeyRecordingChanged)
    Q_PROPERTY(QString pendingInvite READ pendingInvite NOTIFY pendingInviteChanged)

public:
    // Leaves voice before a sign-out; completes when voice is left.
    using VoiceLeave = std::function<void(const QObject *context, Callback<void> done)>;
    // Joins a voice channel.
    using VoiceJoin = std::function<void(const Channel &channel)>;

    AppFrame(ServiceClient &client, Host &host, QObject *parent = nullptr);
    ~AppFrame() override;

    // Starts the session restore (before the frame is first shown).
    void start();
    // With the host: follows new invite links and reads the start-up links.
    void listenForLinks();
    void setVoiceLeave(VoiceLeave leave) { m_voiceLeave = std::move(leave); }
    void setVoiceJoin(VoiceJoin join) { m_voiceJoin = std::move(join); }

    QString screen() const;
    bool restoring() const { return m_restoring; }
    bool hostPresent() const;
    bool signedIn() const { return m_user.has_value(); }
    const std::optional<User> &user() const { return m_user; }
    QString userId() const { return m_user ? m_user->id : QString(); }
    QString userDisplayName() const { return m_user ? m_user->displayName : QString(); }
    QString userLogin() const { return m_user ? m_user->username : QString(); }
    bool userIsAdmin() const { return m_user && m_user->isAdmin; }
    bool userMegaAdmin() const { return m_user && m_user->megaAdmin; }

    QString mode() const { return m_registering ? QStringLiteral("register") : QStringLiteral("login"); }
    QString codeRequirement() const;
    bool testerCodeShown() const { return m_registering && m_codeRequirement != CodeRequirement::NotRequired; }
    QString email() const { return m_email; }
    void setEmail(const QString &v);
    QString password() const { return m_password; }
    void setPassword(const QString &v);
    QString login() const { return m_login; }
    void setLogin(const QString &v);
    QString displayName() const { return m_displayName; }
    void setDisplayName(const QString &v);
    QString testerCode() const { return m_testerCode; }
    void setTesterCode(const QString &v);
    bool passwordShown() const { return m_passwordShown; }
    void setPasswordShown(bool v);
    QString invalidField() const;
    QString formCheckMessage() const { return m_formProblem.message; }

    QString errorText() const { return m_errorText; }
    void setErrorText(const QString &text);
    bool busy() const { return m_busyCount > 0; }
    bool settingsOpen() const { return m_settingsOpen; }
    void setSettingsOpen(bool open);
    bool codesOpen() const { return m_codesOpen; }
    void setCodesOpen(bool open);
    bool hotkeyRecording() const { return m_hotkeyRecording; }
    void setHotkeyRecording(bool recording);
    QString pendingInvite() const { return m_pendingInvite; }

public slots:
    // Tab switch: "login" or "register".
    void switchMode(const QString &mode);
    void submit();
    void signOut();
    // "Выход": ends the program at once, on every desktop (with or without a tray).
    void quit();
    // A hosted view found the session over: sign out, even while busy.
    void sessionExpired() { signOut(); }
    // The workspace accepted or declined the pending invite.
    void inviteCleared();
    // The workspace asked to join a voice channel; handed to voice while signed in.
    void joinVoice(const lumetra::Channel &channel);
    void clearError() { setErrorText(QString()); }
    // Links the host handed over; the first invite link becomes the pending invite.
    void handleLinks(const QStringList &links);

signals:
    void screenChanged();
    void userChanged();
    void modeChanged();
    void codeRequirementChanged();
    void emailChanged();
    void passwordChanged();
    void loginChanged();
    void displayNameChanged();
    void testerCodeChanged();
    void passwordShownChanged();
    void formCheckChanged();
    void errorTextChanged();
    void busyChanged();
    void settingsOpenChanged();
    void codesOpenChanged();
    void hotkeyRecordingChanged();
    void pendingInviteChanged();
    // The form check blocked a submit; the view focuses that field.
    void focusField(const QString &field);

private:
    enum class CodeRequirement { Undetermined, Required, NotRequired };
    void setUser(std::optional<User> user);
    void setRestoring(bool restoring);
    void setCodeRequirement(CodeRequirement r);
    void setRegistering(bool registering);
    void setPendingInvite(const QString &code);
    void setFormProblem(FormProblem problem);
    void clearFormProblemOf(SignInField field);
    void beginBusy();
    void endBusy();

    ServiceClient &m_client;
    Host &m_host;
    VoiceLeave m_voiceLeave;
    VoiceJoin m_voiceJoin;

    std::optional<User> m_user;
    bool m_restoring = true;
    bool m_registering = false;
    CodeRequirement m_codeRequirement = CodeRequirement::Undetermined;
    int m_modeQuery = 0; // answers of older registration-mode queries are dropped
    QString m_email, m_password, m_login, m_displayName, m_testerCode;
    bool m_passwordShown = false;
    FormProblem m_formProblem;
    QString m_errorText;
    int m_busyCount = 0;
    bool m_settingsOpen = false;
    bool m_codesOpen = false;
    bool m_hotkeyRecording = false;
    QString m_pendingInvite;
};

} // namespace lumetra
