/*
 * Decides on Windows whether this start is the first copy or hands its arguments to one already
 * running. claim creates a named mutex in the session namespace. The copy that creates it first
 * becomes Primary, keeps the mutex and creates a manual-reset ready event. A later copy waits for
 * that event, opens the named pipe, checks that the pipe's server runs under the same user SID,
 * sends one framed hand-over message and polls for the framed answer. InstanceServer takes over
 * the guard and listens with QLocalServer on the key. Once listening, it sets the ready event
 * through markListening and passes each connection to serveHandOver, which emits
 * argumentsReceived.
 */
#include "SingleInstanceWindows.h"

#include <QElapsedTimer>
#include <QLocalServer>
#include <QLocalSocket>

#include <windows.h>
#include <sddl.h>

namespace lumetra {

namespace {

// Turns a Windows error code into the system's message text, trimmed. When the system has no text
// for the code, it gives "error <code>" instead. The default argument reads GetLastError at the
// call, so a caller that makes other API calls first must save the code and pass it, as claim does
// with err.
QString lastErrorText(DWORD code = GetLastError())
{
    wchar_t *text = nullptr;
    const DWORD n = FormatMessageW(FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS,
                                   nullptr, code, 0, reinterpret_cast<wchar_t *>(&text), 0, nullptr);
    QString result = n ? QString::fromWCharArray(text, int(n)).trimmed() : QStringLiteral("error %1").arg(code);
    // FORMAT_MESSAGE_ALLOCATE_BUFFER makes FormatMessageW allocate the text itself, so it has to
    // be released with LocalFree.
    if (text)
        LocalFree(text);
    return result;
}

// The user SID of an access token, as text.
QString tokenUserSid(HANDLE token)
{
    DWORD size = 0;
    // This first call passes no buffer and only asks for the size needed; its own failure is
    // expected and ignored. If size stays zero, the token could not be read and the SID stays
    // empty.
    GetTokenInformation(token, TokenUser, nullptr, 0, &size);
    QByteArray buffer(int(size), Qt::Uninitialized);
    QString sid;
    wchar_t *text = nullptr;
    if (size && GetTokenInformation(token, TokenUser, buffer.data(), size, &size)
        && ConvertSidToStringSidW(reinterpret_cast<TOKEN_USER *>(buffer.data())->User.Sid, &text)) {
        sid = QString::fromWCharArray(text);
        LocalFree(text);
    }
    return sid;
}

std::wstring pipePath(const QString &key)
{
    return (QStringLiteral("\\\\.\\pipe\\") + key).toStdWString();
}

std::wstring readyEventName(const QString &key)
{
    return (QStringLiteral("Local\\") + key + QStringLiteral(".ready")).toStdWString();
}

// The process at the server end of a connected pipe runs as this same user.
bool serverIsThisUser(HANDLE pipe)
{
    ULONG pid = 0;
    if (!GetNamedPipeServerProcessId(pipe, &pid))
        return false;
    HANDLE process = OpenProcess(PROCESS_QUERY_LIMITED_INFORMATION, FALSE, pid);
    if (!process)
        return false;
    HANDLE token = nullptr;
    QString sid;
    if (OpenProcessToken(process, TOKEN_QUERY, &token)) {
        sid = tokenUserSid(token);
        CloseHandle(token);
    }
    CloseHandle(process);
    // An empty SID on either side never matches, so a failed lookup counts as another user.
    return !sid.isEmpty() && sid == currentUserSid();
}

} // namespace

QString currentUserSid()
{
    HANDLE token = nullptr;
    if (!OpenProcessToken(GetCurrentProcess(), TOKEN_QUERY, &token))
        return {};
    const QString sid = tokenUserSid(token);
    CloseHandle(token);
    return sid;
}

// The key joins the application id and the user SID with a dot, so each user gets their own mutex,
// event and pipe names. A non-empty LUMETRA_INSTANCE replaces the whole key.
QString instanceKey(const QString &applicationId)
{
    const QString forced = qEnvironmentVariable("LUMETRA_INSTANCE");
    if (!forced.isEmpty())
        return forced;
    return applicationId + QLatin1Char('.') + currentUserSid();
}

InstanceGuard::InstanceGuard(QString key)
    : m_key(std::move(key))
{
}

InstanceGuard::~InstanceGuard()
{
    // Closing the mutex handle gives up the name, so a later start can become Primary once this
    // guard is gone.
    if (m_ready)
        CloseHandle(m_ready);
    if (m_mutex)
        CloseHandle(m_mutex);
}

void InstanceGuard::markListening()
{
    // The event is manual-reset, so once set it stays set, and every copy that waits on it
    // afterwards passes at once.
    if (m_ready)
        SetEvent(m_ready);
}

InstanceGuard::Outcome InstanceGuard::claim(const QStringList &arguments, const QString &workingDirectory,
                                            const StartActivation &activation, int acknowledgeTimeoutMs,
                                            int connectTimeoutMs)
{
    if (m_key.isEmpty() || m_key.contains(QLatin1Char('\\'))) {
        m_error = QStringLiteral("invalid single-instance name \"%1\"").arg(m_key);
        return Outcome::Failed;
    }
    const std::wstring mutexName = (QStringLiteral("Local\\") + m_key).toStdWString();
    const std::wstring pipe = pipePath(m_key);
    const std::wstring readyName = readyEventName(m_key);
    QElapsedTimer waited;
    waited.start();
    // The first copy may still be starting (its pipe opens once its window is being
    // built) or just ending (its mutex goes with it): ask again until one answers.
    for (;;) {
        // Creating a mutex that already exists still returns a handle. Only GetLastError, which
        // then reports ERROR_ALREADY_EXISTS, tells the first copy from a later one. FALSE means
        // the handle does not take ownership.
        HANDLE mutex = CreateMutexW(nullptr, FALSE, mutexName.c_str());
        if (!mutex) {
            m_error = QStringLiteral("single-instance mutex: %1").arg(lastErrorText());
            return Outcome::Failed;
        }
        if (GetLastError() != ERROR_ALREADY_EXISTS) {
            m_mutex = mutex;
            // Set by the server once its pipe listens.
            m_ready = CreateEventW(nullptr, TRUE, FALSE, readyName.c_str());
            if (!m_ready) {
                m_error = QStringLiteral("single-instance event: %1").arg(lastErrorText());
                return Outcome::Failed;
            }
            return Outcome::Primary;
        }
        // This copy is not first. Its handle is dropped at once, so it does not keep the name
        // alive after the running copy ends.
        CloseHandle(mutex);
        // Connect once the running copy's pipe is up: it says so with its event (a pipe
        // it is still opening may take a connection without ever seeing it).
        HANDLE ready = OpenEventW(SYNCHRONIZE, FALSE, readyName.c_str());
        // The time left of the connect budget, never negative. With the default of 20000 ms and
        // 19990 ms gone it is 10; after that it is 0.
        const auto left = [&] { return qMax<qint64>(0, connectTimeoutMs - waited.elapsed()); };
        if (ready) {
            // Waiting with 0 ms left still returns WAIT_OBJECT_0 when the event is already set, so
            // one last try is made at the end of the budget.
            const DWORD waitResult = WaitForSingleObject(ready, DWORD(left()));
            CloseHandle(ready);
            if (waitResult == WAIT_OBJECT_0) {
                HANDLE handle = CreateFileW(pipe.c_str(), GENERIC_READ | GENERIC_WRITE, 0, nullptr, OPEN_EXISTING, 0, nullptr);
                if (handle != INVALID_HANDLE_VALUE)
                    return forward(handle, arguments, workingDirectory, activation, acknowledgeTimeoutMs);
                const DWORD err = GetLastError();
                // Every pipe instance is taken. WaitNamedPipeW waits up to 200 ms for one to free
                // up, and the loop then tries again.
                if (err == ERROR_PIPE_BUSY) {
                    WaitNamedPipeW(pipe.c_str(), 200);
                } else if (err != ERROR_FILE_NOT_FOUND) { // not found: the copy just ended
                    m_error = QStringLiteral("cannot reach the running copy: %1").arg(lastErrorText(err));
                    return Outcome::Failed;
                }
            }
        }
        // Also reached when the event does not exist yet (the first copy holds the mutex but has
        // not created its event) or when the wait ran out.
        if (left() == 0) {
            m_error = QStringLiteral("the running copy does not accept connections");
            return Outcome::Failed;
        }
        // The short pause keeps the retry loop from spinning while the running copy starts or
        // ends.
        Sleep(50);
    }
}

// Each return path closes the pipe, either through fail or just before it decides on a whole
// answer frame.
InstanceGuard::Outcome InstanceGuard::forward(void *handle, const QStringList &arguments,
                                              const QString &workingDirectory, const StartActivation &activation,
                                              int acknowledgeTimeoutMs)
{
    HANDLE pipe = handle;
    auto fail = [&](const QString &why) {
        CloseHandle(pipe);
        m_error = why;
        return Outcome::Failed;
    };
    // Hand the arguments (which may carry an invite) only to a copy run by this user.
    if (!serverIsThisUser(pipe))
        return fail(QStringLiteral("the single-instance name \"%1\" is held by another user").arg(m_key));

    // One frame carries the arguments, the working directory and the activation. A short write
    // counts as a failure, because the server would otherwise wait for the rest.
    const QByteArray frame = encodeInstanceFrame(handOverMessage(arguments, workingDirectory, activation));
    DWORD written = 0;
    if (!WriteFile(pipe, frame.constData(), DWORD(frame.size()), &written, nullptr) || written != DWORD(frame.size()))
        return fail(QStringLiteral("cannot hand over to the running copy: %1").arg(lastErrorText()));

    QElapsedTimer waited;
    waited.start();
    InstanceFrameReader reader;
    char buf[512];
    for (;;) {
        DWORD available = 0;
        // PeekNamedPipe fails once the server has closed its end, so a dropped connection becomes
        // an error rather than a wait. It also reports how many bytes can be read without
        // blocking.
        if (!PeekNamedPipe(pipe, nullptr, 0, nullptr, &available, nullptr))
            return fail(QStringLiteral("the running copy closed the connection without an answer"));
        // While nothing has arrived, it polls every 10 ms until acknowledgeTimeoutMs has passed
        // (5000 by default).
        if (available == 0) {
            if (waited.elapsed() > acknowledgeTimeoutMs)
                return fail(QStringLiteral("the running copy did not answer"));
            Sleep(10);
            continue;
        }
        DWORD n = 0;
        // It reads no more than is available and no more than 512 bytes, so ReadFile does not
        // block. A longer answer comes in over several turns, and the reader joins the pieces.
        if (!ReadFile(pipe, buf, DWORD(qMin<DWORD>(available, sizeof buf)), &n, nullptr) || n == 0)
            return fail(QStringLiteral("the running copy closed the connection without an answer"));
        reader.append(QByteArray(buf, qsizetype(n)));
        QJsonObject answer;
        // NeedMore loops back for more bytes. A whole frame ends the exchange, and only an answer
        // whose ok field is true counts as Forwarded.
        switch (reader.next(&answer)) {
        case InstanceFrameReader::Status::NeedMore:
            continue;
        case InstanceFrameReader::Status::Error:
            return fail(QStringLiteral("the running copy sent an unreadable answer"));
        case InstanceFrameReader::Status::Frame:
            CloseHandle(pipe);
            if (answer.value(QStringLiteral("ok")).toBool())
                return Outcome::Forwarded;
            m_error = QStringLiteral("the running copy refused the hand-over");
            return Outcome::Failed;
        }
    }
}

// The server owns the guard, so the mutex and the ready event last as long as the server does.
InstanceServer::InstanceServer(std::unique_ptr<InstanceGuard> guard, QObject *parent)
    : QObject(parent)
    , m_guard(std::move(guard))
    , m_server(new QLocalServer(this))
{
    // The pipe is open to this user only.
    m_server->setSocketOptions(QLocalServer::UserAccessOption);
    // The ready event is set only after listen succeeds, so waiting copies never try a pipe that
    // does not exist yet. If listen fails, the event stays unset and later copies run out of time.
    if (m_server->listen(m_guard->key())) {
        connect(m_server, &QLocalServer::newConnection, this, &InstanceServer::accept);
        m_guard->markListening();
    } else {
        m_error = m_server->errorString();
    }
}

InstanceServer::~InstanceServer() = default;

bool InstanceServer::isListening() const
{
    return m_server->isListening();
}

void InstanceServer::accept()
{
    // Every pending connection is taken on each signal, because one newConnection can stand for
    // several clients.
    while (QLocalSocket *socket = m_server->nextPendingConnection()) {
        serveHandOver(socket, [this](const QStringList &arguments, const QString &workingDirectory,
                                     const StartActivation &activation) {
            emit argumentsReceived(arguments, workingDirectory, activation);
        });
    }
}

} // namespace lumetra
