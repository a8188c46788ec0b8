/*
 * Holds the front-end's top-level state. start() asks the client to restore a session, the form
 * fields pass through checkSignInForm before submit() sends a login or register body, and
 * signOut() first leaves voice through the injected callback, then signs out with the client. The
 * screen is derived from the user and the restoring flag, so each setter that can move it compares
 * screen() before and after and emits screenChanged only on a real change. Busy is a counter
 * shared by submit and sign-out: each beginBusy is matched by one endBusy in the reply.
 */
#include "AppFrame.h"

#include "Host.h"
#include "InviteLink.h"
#include "StartTrace.h"
#include "client/requestbodies.h"
#include "client/serviceclient.h"

#include <QCoreApplication>

namespace lumetra {

namespace {
const QString RestoreFailed = QStringLiteral("Не удалось восстановить сессию: ");
} // namespace

AppFrame::AppFrame(ServiceClient &client, Host &host, QObject *parent)
    : QObject(parent), m_client(client), m_host(host)
{
    // Until voice exists there is nothing to leave.
    m_voiceLeave = [](const QObject *context, Callback<void> done) {
        // The default leave answers on a later event-loop turn through a queued call, so done
        // never runs inside signOut() itself.
        QMetaObject::invokeMethod(
            const_cast<QObject *>(context), [done] { done(Result<void>::success()); }, Qt::QueuedConnection);
    };
}

AppFrame::~AppFrame() = default;

bool AppFrame::hostPresent() const
{
    return m_host.present();
}

void AppFrame::start()
{
    m_client.restoreSession(this, [this](const Result<std::optional<User>> &r) {
        // A successful restore without a user just ends restoring, and a user already set by a
        // sign-in that answered first is kept. An unauthorized failure counts as no session and
        // shows no error.
        if (r) {
            if (r.value() && !m_user)
                setUser(r.value());
        } else if (!r.error().isUnauthorized()) {
            setErrorText(RestoreFailed + r.error().message());
        }
        traceStartStep("restore-answered");
        // Restoring ends in every branch, moving the screen from "restoring" to "signIn" or
        // "signedIn".
        setRestoring(false);
    });
}

void AppFrame::listenForLinks()
{
    if (!m_host.present())
        return;
    // The subscription is the signal connection; it ends with this object.
    connect(&m_host, &Host::newLinks, this, &AppFrame::handleLinks);
    m_host.currentLinks(guardedReply<QStringList>(this, [this](const HostResult<QStringList> &r) {
        if (!r.ok()) {
            setErrorText(r.error());
            return;
        }
        // Start-up links are used only when no invite is pending, so an invite that came through
        // newLinks before this answer is not overwritten.
        if (!r.value().isEmpty() && m_pendingInvite.isEmpty())
            handleLinks(r.value());
    }));
}

void AppFrame::handleLinks(const QStringList &links)
{
    for (const QString &link : links) {
        // Only the first link that parses as an invite is taken; a list with no invite leaves the
        // pending invite as it was.
        if (const auto code = parseInviteLink(link)) {
            setPendingInvite(*code);
            return;
        }
    }
}

void AppFrame::inviteCleared()
{
    setPendingInvite(QString());
}

void AppFrame::joinVoice(const Channel &channel)
{
    // Ignored while signed out, without a join callback, or for a channel with an empty id.
    if (!m_user || !m_voiceJoin || channel.id.isEmpty())
        return;
    m_voiceJoin(channel);
}

QString AppFrame::screen() const
{
    if (m_user)
        return QStringLiteral("signedIn");
    return m_restoring ? QStringLiteral("restoring") : QStringLiteral("signIn");
}

QString AppFrame::codeRequirement() const
{
    switch (m_codeRequirement) {
    case CodeRequirement::Required:
        return QStringLiteral("required");
    case CodeRequirement::NotRequired:
        return QStringLiteral("notRequired");
    case CodeRequirement::Undetermined:
        break;
    }
    return QStringLiteral("undetermined");
}

void AppFrame::switchMode(const QString &mode)
{
    // Anything other than "login" or "register" is ignored, and so is a switch while busy or to
    // the mode already shown.
    const bool registering = mode == QLatin1String("register");
    if (!registering && mode != QLatin1String("login"))
        return;
    if (busy() || registering == m_registering)
        return;
    setRegistering(registering);
    setErrorText(QString());
    setFormProblem({});
    // An answer is used only if its captured number is still the latest and the form is still
    // registering. Example: register (1), login (2), register (3): the answer to query 1 is
    // dropped.
    const int query = ++m_modeQuery;
    if (registering) {
        // Undetermined keeps the code field shown, since testerCodeShown is false only for
        // NotRequired, until the answer comes.
        setCodeRequirement(CodeRequirement::Undetermined);
        m_client.fetchRegistrationMode(this, [this, query](const Result<bool> &r) {
            // A failure leaves the requirement undetermined: the field stays, optional.
            if (r && query == m_modeQuery && m_registering)
                setCodeRequirement(r.value() ? CodeRequirement::Required : CodeRequirement::NotRequired);
        });
    } else {
        // Leaving registration clears the code so it is not carried into a later registration.
        setTesterCode(QString());
    }
}

void AppFrame::submit()
{
    if (busy())
        return;
    SignInFields fields;
    fields.registering = m_registering;
    fields.codeShown = testerCodeShown();
    fields.codeRequired = m_codeRequirement == CodeRequirement::Required;
    fields.email = m_email;
    fields.login = m_login;
    fields.displayName = m_displayName;
    fields.testerCode = m_testerCode;
    fields.password = m_password;
    const FormProblem problem = checkSignInForm(fields);
    setFormProblem(problem);
    // When the check marks a field, nothing is sent and the view is told that field's name to
    // focus it.
    if (problem.field != SignInField::None) {
        emit focusField(invalidField());
        return;
    }

    beginBusy();
    setErrorText(QString());
    QJsonObject body;
    if (m_registering) {
        RegisterBody b;
        // Text fields are trimmed before sending; the password is sent exactly as typed.
        b.email = m_email.trimmed();
        b.password = m_password;
        b.username = m_login.trimmed();
        b.displayName = m_displayName.trimmed();
        // The code is sent only while its field is shown; otherwise it goes out empty.
        b.registrationCode = testerCodeShown() ? m_testerCode.trimmed() : QString();
        body = b.toJson();
    } else {
        body = LoginBody{m_email.trimmed(), m_password}.toJson();
    }
    const SignInMode mode = m_registering ? SignInMode::Register : SignInMode::Login;
    m_client.signIn(mode, body, this, [this](const Result<User> &r) {
        if (r) {
            // On success the form returns to login mode and the password and code are cleared,
            // while email, login and display name stay.
            setUser(r.value());
            setRegistering(false);
            setPassword(QString());
            setTesterCode(QString());
        } else {
            setErrorText(r.error().message());
        }
        // Runs in both branches, pairing the beginBusy above.
        endBusy();
    });
}

void AppFrame::quit()
{
    QCoreApplication::exit(0);
}

void AppFrame::signOut()
{
    // There is no busy check here, so sessionExpired can sign out during another request; the
    // counter covers the overlap.
    beginBusy();
    setErrorText(QString());
    m_voiceLeave(this, [this](const Result<void> &left) {
        // If leaving voice fails, the sign-out request is never sent and the user stays signed in.
        if (!left) {
            setErrorText(left.error().message());
            endBusy();
            return;
        }
        m_client.signOut(this, [this](const Result<void> &r) {
            if (r) {
                setCodesOpen(false);
                setUser(std::nullopt);
            } else {
                setErrorText(r.error().message());
            }
            endBusy();
        });
    });
}

void AppFrame::setUser(std::optional<User> user)
{
    const QString before = screen();
    m_user = std::move(user);
    // Signing out or a non-admin user closes the codes dialog, which setCodesOpen also refuses to
    // open for a non-admin.
    if (!m_user || !m_user->isAdmin)
        setCodesOpen(false);
    emit userChanged();
    if (screen() != before)
        emit screenChanged();
}

void AppFrame::setRestoring(bool restoring)
{
    if (m_restoring == restoring)
        return;
    const QString before = screen();
    m_restoring = restoring;
    if (screen() != before)
        emit screenChanged();
}

void AppFrame::setCodeRequirement(CodeRequirement r)
{
    if (m_codeRequirement == r)
        return;
    m_codeRequirement = r;
    emit codeRequirementChanged();
}

void AppFrame::setRegistering(bool registering)
{
    if (m_registering == registering)
        return;
    m_registering = registering;
    emit modeChanged();
    // testerCodeShown depends on the mode too, so bindings on it are refreshed here.
    emit codeRequirementChanged(); // the tester code field follows the mode
}

void AppFrame::setPendingInvite(const QString &code)
{
    if (m_pendingInvite == code)
        return;
    m_pendingInvite = code;
    emit pendingInviteChanged();
}

// Builds the five text setters. Each emits only on a real change and then clears a form problem
// marked on its own field, so the mark goes away as soon as the user edits that field.
#define LUMETRA_FORM_SETTER(setter, member, signal, field)                                                             \
    void AppFrame::setter(const QString &v)                                                                            \
    {                                                                                                                  \
        if (member == v)                                                                                               \
            return;                                                                                                    \
        member = v;                                                                                                    \
        emit signal();                                                                                                 \
        clearFormProblemOf(field);                                                                                     \
    }
LUMETRA_FORM_SETTER(setEmail, m_email, emailChanged, SignInField::Email)
LUMETRA_FORM_SETTER(setPassword, m_password, passwordChanged, SignInField::Password)
LUMETRA_FORM_SETTER(setLogin, m_login, loginChanged, SignInField::Login)
LUMETRA_FORM_SETTER(setDisplayName, m_displayName, displayNameChanged, SignInField::DisplayName)
LUMETRA_FORM_SETTER(setTesterCode, m_testerCode, testerCodeChanged, SignInField::TesterCode)
#undef LUMETRA_FORM_SETTER

void AppFrame::setPasswordShown(bool v)
{
    if (m_passwordShown == v)
        return;
    m_passwordShown = v;
    emit passwordShownChanged();
}

QString AppFrame::invalidField() const
{
    switch (m_formProblem.field) {
    case SignInField::Email:
        return QStringLiteral("email");
    case SignInField::Login:
        return QStringLiteral("login");
    case SignInField::DisplayName:
        return QStringLiteral("displayName");
    case SignInField::TesterCode:
        return QStringLiteral("testerCode");
    case SignInField::Password:
        return QStringLiteral("password");
    case SignInField::None:
        break;
    }
    return QString();
}

void AppFrame::setFormProblem(FormProblem problem)
{
    // Both field and message are compared, so a repeated identical check emits nothing.
    if (problem.field == m_formProblem.field && problem.message == m_formProblem.message)
        return;
    m_formProblem = std::move(problem);
    emit formCheckChanged();
}

void AppFrame::clearFormProblemOf(SignInField field)
{
    if (m_formProblem.field == field)
        setFormProblem({});
}

void AppFrame::setErrorText(const QString &text)
{
    if (m_errorText == text)
        return;
    m_errorText = text;
    emit errorTextChanged();
}

void AppFrame::beginBusy()
{
    // Only the changes from 0 to 1 and from 1 to 0 emit busyChanged.
    if (m_busyCount++ == 0)
        emit busyChanged();
}

void AppFrame::endBusy()
{
    // Never goes below zero, so an unmatched endBusy is harmless.
    if (m_busyCount > 0 && --m_busyCount == 0)
        emit busyChanged();
}

void AppFrame::setSettingsOpen(bool open)
{
    if (m_settingsOpen == open)
        return;
    m_settingsOpen = open;
    emit settingsOpenChanged();
    // Closing settings also stops any hotkey recording.
    if (!open)
        setHotkeyRecording(false);
}

void AppFrame::setCodesOpen(bool open)
{
    // The codes dialog exists only for an administrator.
    if (open && !userIsAdmin())
        return;
    if (m_codesOpen == open)
        return;
    m_codesOpen = open;
    emit codesOpenChanged();
}

void AppFrame::setHotkeyRecording(bool recording)
{
    if (m_hotkeyRecording == recording)
        return;
    m_hotkeyRecording = recording;
    emit hotkeyRecordingChanged();
}

} // namespace lumetra
