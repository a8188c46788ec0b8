/*
 * Drives parseInviteLink with a table of link strings, each marked as accepted or rejected, and
 * requires every accepted one to yield exactly Code. The rows set out the expected rules: the
 * scheme ignores case, the host does not, and stray outer whitespace or controls are tolerated.
 * Empty credentials, port, query and fragment, and dot segments, are also tolerated, while any
 * non-empty value in those parts is rejected. The code must be 64 lowercase ASCII hex digits. A
 * last test checks that inviteLinkFor and parseInviteLink round-trip.
 */
#include "InviteLink.h"

#include <QTest>

using namespace lumetra;

namespace {
// Code is 64 lowercase hex digits, the only length and case the rows accept; the 63-digit,
// 65-digit and upper-case rows are built from it.
const QString Code = QStringLiteral("0123456789abcdef0123456789abcdef0123456789abcdef0123456789abcdef");
// Link is the canonical form, and many rows append a suffix to it so that only that suffix decides
// the result.
const QString Link = QStringLiteral("lumetra://invite/") + Code;
} // namespace

class InviteLinkTest : public QObject
{
    Q_OBJECT
private slots:
    void parse_data()
    {
        QTest::addColumn<QString>("link");
        QTest::addColumn<bool>("accepted");

        // Same digits in upper case, so the rejection shows that case alone makes a code invalid.
        const QString upperHex = Code.toUpper();
        // Accepted forms.
        QTest::newRow("plain") << Link << true;
        QTest::newRow("scheme in capitals") << "LUMETRA://invite/" + Code << true;
        QTest::newRow("scheme mixed case") << "LuMeTrA://invite/" + Code << true;
        QTest::newRow("bare question mark") << Link + "?" << true;
        QTest::newRow("bare number sign") << Link + "#" << true;
        QTest::newRow("bare query and fragment") << Link + "?#" << true;
        // Outer spaces and control characters are expected to be stripped; inner tabs and newlines
        // (the next rows) are also ignored, but an inner space is rejected.
        QTest::newRow("outer spaces and controls") << QString(" \t\x01") + Link + QString("\x1f \n") << true;
        QTest::newRow("leading NUL") << QString(QChar(0)) + Link << true;
        QTest::newRow("tab inside scheme") << "lume\ttra://invite/" + Code << true;
        QTest::newRow("newlines inside host and code") << "lumetra://inv\r\nite/" + Code.left(10) + "\n" + Code.mid(10) << true;
        QTest::newRow("empty credentials") << "lumetra://@invite/" + Code << true;
        QTest::newRow("empty user and password") << "lumetra://:@invite/" + Code << true;
        QTest::newRow("empty port") << "lumetra://invite:/" + Code << true;
        QTest::newRow("single dot segment") << "lumetra://invite/./" + Code << true;
        QTest::newRow("double dot segment") << "lumetra://invite/x/../" + Code << true;
        // Dot segments are expected to resolve, with ".." at the root staying at the root, so each
        // of these paths ends at the bare code; trailing dot segments are rejected.
        QTest::newRow("double dot above root") << "lumetra://invite/../../" + Code << true;
        QTest::newRow("encoded dot segments") << "lumetra://invite/a/%2E%2e/%2e/" + Code << true;
        QTest::newRow("mixed encoded double dot") << "lumetra://invite/a/.%2E/" + Code << true;

        // Rejected forms.
        QTest::newRow("empty") << QString() << false;
        // Whitespace alone leaves nothing to parse, so it is rejected like the empty string.
        QTest::newRow("only spaces") << QString("   ") << false;
        QTest::newRow("host in capitals") << "lumetra://INVITE/" + Code << false;
        QTest::newRow("host capital first letter") << "lumetra://Invite/" + Code << false;
        QTest::newRow("upper-case hex") << "lumetra://invite/" + upperHex << false;
        QTest::newRow("one upper-case digit") << "lumetra://invite/" + Code.left(63) + "F" << false;
        QTest::newRow("63 digits") << "lumetra://invite/" + Code.left(63) << false;
        QTest::newRow("65 digits") << Link + "0" << false;
        QTest::newRow("trailing slash") << Link + "/" << false;
        QTest::newRow("trailing dot segment") << Link + "/." << false;
        QTest::newRow("trailing double dot") << Link + "/.." << false;
        QTest::newRow("user name") << "lumetra://me@invite/" + Code << false;
        QTest::newRow("password") << "lumetra://:pw@invite/" + Code << false;
        // Only an empty user and password pass; a second separator or any user, password or
        // missing host is rejected.
        QTest::newRow("two at signs") << "lumetra://@@invite/" + Code << false;
        QTest::newRow("two colons in credentials") << "lumetra://::@invite/" + Code << false;
        QTest::newRow("credentials without host") << "lumetra://@/" + Code << false;
        QTest::newRow("port") << "lumetra://invite:443/" + Code << false;
        QTest::newRow("port zero") << "lumetra://invite:0/" + Code << false;
        QTest::newRow("invalid port") << "lumetra://invite:x/" + Code << false;
        QTest::newRow("query") << Link + "?a=1" << false;
        QTest::newRow("fragment") << Link + "#top" << false;
        // Only a bare "?" or "#" is allowed; here the fragment holds "?", and in the next row the
        // query holds one.
        QTest::newRow("question mark in fragment") << Link + "#?" << false;
        QTest::newRow("two question marks") << Link + "??" << false;
        QTest::newRow("other scheme") << "https://invite/" + Code << false;
        QTest::newRow("scheme prefix only") << "lumetrax://invite/" + Code << false;
        QTest::newRow("no scheme") << "invite/" + Code << false;
        QTest::newRow("space before colon") << "lumetra ://invite/" + Code << false;
        QTest::newRow("scheme starts with digit") << "1lumetra://invite/" + Code << false;
        QTest::newRow("no slashes") << "lumetra:invite/" + Code << false;
        QTest::newRow("one slash") << "lumetra:/invite/" + Code << false;
        QTest::newRow("three slashes") << "lumetra:///invite/" + Code << false;
        QTest::newRow("backslash is not a separator") << "lumetra://invite\\" + Code << false;
        QTest::newRow("percent-encoded host") << "lumetra://%69nvite/" + Code << false;
        QTest::newRow("percent-encoded digit") << "lumetra://invite/%30" + Code.mid(1) << false;
        QTest::newRow("inner space") << "lumetra://invite/ " + Code.mid(1) << false;
        QTest::newRow("bracketed host") << "lumetra://[invite]/" + Code << false;
        QTest::newRow("no path") << QString("lumetra://invite") << false;
        QTest::newRow("code with extra segment") << "lumetra://invite/join/" + Code << false;
        QTest::newRow("non-hex letter") << "lumetra://invite/" + Code.left(63) + "g" << false;
        // U+0661 is a digit in Unicode but not ASCII, so the code must use ASCII hex only.
        QTest::newRow("non-ASCII digit") << "lumetra://invite/" + Code.left(63) + QChar(0x0661) << false;
    }

    void parse()
    {
        QFETCH(QString, link);
        QFETCH(bool, accepted);
        // When the row expects rejection, the optional must be empty; the dereference below only
        // runs when a value was expected, and QCOMPARE returns before it if none came.
        const std::optional<QString> code = parseInviteLink(link);
        QCOMPARE(code.has_value(), accepted);
        if (accepted)
            QCOMPARE(*code, Code);
    }

    void codeOfOtherDigitsIsReturnedAsWritten()
    {
        // All 'f' digits differ from Code, so the round trip shows the parser returns the digits
        // it was given rather than a fixed value.
        const QString other = QString(64, QLatin1Char('f'));
        QCOMPARE(parseInviteLink(inviteLinkFor(other)).value_or(QString()), other);
        QCOMPARE(inviteLinkFor(Code), Link);
    }
};

QTEST_GUILESS_MAIN(InviteLinkTest)
#include "tst_invite_link.moc"
