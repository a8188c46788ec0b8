"""Invite links handed over by a second copy of the program (the way the
desktop opens lumetra:// links): one that arrives while signed out is kept
and shown as a note, and after sign-in the join dialog opens with its code;
one that arrives while signed in opens the dialog at once. The invites are
made through the service's API."""
import sys
import time

import lumetra_e2e as e2e

STAMP = int(time.time())
PASSWORD = "long enough secret"
OWNER_EMAIL = "owner-%d@example.org" % STAMP
GUEST_EMAIL = "guest-%d@example.org" % STAMP
NOTE = "Войдите, чтобы принять приглашение в сообщество."
INVITED = "Вас пригласили в сообщество. Подтвердите вступление."


def community_with_invite(service, token, name):
    community = service.call("POST", "/communities", {"name": name}, token)
    invite = service.call("POST", "/communities/%s/invites" % community["id"],
                          {"max_uses": 5, "expires_in_hours": 24}, token)
    return invite["code"]


def accept(app, code, community):
    app.wait(INVITED, timeout=20)
    app.wait("Отклонить", ("push button",))
    field = app.wait("Код приглашения", ("text", "entry"))
    shown = e2e.wait_for("the invite code in the dialog", lambda: app.text_of(field))
    if shown != code:
        raise e2e.Failure("the join dialog holds %r, not the forwarded code %r" % (shown, code))
    app.press("Присоединиться")
    app.wait(community, ("push button", "button menu"), timeout=30)
    app.wait_gone(INVITED)


def scenario(app, service):
    service.register(OWNER_EMAIL, "owner%d" % (STAMP % 100000), "Хозяйка", PASSWORD)
    service.register(GUEST_EMAIL, "guest%d" % (STAMP % 100000), "Гость", PASSWORD)
    token = service.sign_in(OWNER_EMAIL, PASSWORD)
    raid = community_with_invite(service, token, "Вечерний рейд")
    watch = community_with_invite(service, token, "Ночной дозор")

    # Signed out: a link that is no invite changes nothing; an invite is kept.
    app.wait("Войти", ("push button",), timeout=30)
    app.start_second_copy("lumetra://invite/not-a-code")
    time.sleep(1)
    if app.showing(NOTE) is not None:
        raise e2e.Failure("a malformed invite link was taken as an invite")
    app.start_second_copy("lumetra://invite/" + raid)
    app.wait(NOTE, timeout=20)
    app.screenshot("01-invite-note")

    app.type_into("Email", GUEST_EMAIL)
    app.type_into(None, PASSWORD, ("password text",))
    app.press("Войти")
    app.wait("Выйти из аккаунта", timeout=30)
    accept(app, raid, "Вечерний рейд")
    app.screenshot("02-joined-from-link")

    # Signed in: the dialog opens as the link arrives.
    app.start_second_copy("lumetra://invite/" + watch)
    accept(app, watch, "Ночной дозор")
    app.wait("Вечерний рейд", ("push button", "button menu"))
    app.screenshot("03-joined-second")


if __name__ == "__main__":
    sys.exit(e2e.run(scenario, host=True))
