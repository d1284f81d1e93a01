// ISConverter (see isconverter.h): the server's part of "duvadad --check".
// The connection check a start makes is split into the lines an
// administrator mends one by one (the connection, the server's key, the
// login with the stored ticket, the workspace), then the workspace's view,
// the counter and the newest change are read as the first poll would read
// them. Nothing is written on the server: the counter is only read.

#include "daemon/isconverter.h"

#include <QCoreApplication>
#include <QRegularExpression>
#include <QTimer>

#include <memory>

#include "daemon/startcheck.h"
#include "daemon/ticketreason.h"
#include "net/netportparser.h"
#include "obj/changeformlist.h"
#include "obj/client.h"
#include "obj/counteragent.h"
#include "obj/stash.h"
#include "obj/unsigneddecimal.h"
#include "op/context.h"
#include "op/scheduler.h"
#include "support/msgcatalog.h"

namespace
{

// A form or list that never answers ends its check after this long.
constexpr int checkAnswerLimitMs = 60000;

// The seven names label the lines of the check, in the order an administrator would mend them.
// skipRest also compares each name with workspaceCheck to give that line its own treatment, so the
// constants serve as keys as well as text and are best passed around instead of repeated literals.
const QString connectionCheck = QStringLiteral("connection");
const QString trustCheck = QStringLiteral("trust of the server's key");
const QString loginCheck = QStringLiteral("login with the stored ticket");
const QString workspaceCheck = QStringLiteral("workspace");
const QString viewCheck = QStringLiteral("workspace view");
const QString counterCheck = QStringLiteral("counter");
const QString newestCheck = QStringLiteral("newest change");

// The server's own words go first; otherwise is used when the message holds nothing but white
// space, so that a failed line always has the reason its caller chose.
QString checkReason(const Op::Message &failure, const QString &otherwise)
{
    QString text = failure.text().trimmed();
    return text.isEmpty() ? otherwise : text;
}

// These verdicts can only come from a server that was reached and then turned the user away.
// runCheck relies on that: they count as a working connection and fail the login line instead. A
// status missing here and in isWorkspaceStatus is reported as a server that did not answer, unless
// the failure is about the server's key.
bool isLoginStatus(Op::CheckConnectionStatus status)
{
    using namespace Op::OpTypes_h;
    return status == CCS_InvalidPassword || status == CCS_NeedPassword ||
           status == CCS_NoSuchUser || status == CCS_WeakPassword || status == CCS_LdapLogin ||
           status == CCS_MFALogin;
}

// The server was reached and the login is reported as passed for these; what is wrong is the
// workspace itself, so runCheck lets the connection, trust and login lines pass before it fails
// the workspace line.
bool isWorkspaceStatus(Op::CheckConnectionStatus status)
{
    using namespace Op::OpTypes_h;
    return status == CCS_NoSuchClient || status == CCS_ClientLockedHost ||
           status == CCS_ClientNoValidRoot || status == CCS_ClientIsUnloaded ||
           status == CCS_ClientStreamIsUnloaded;
}

// Calls done once: at the first of the callback and the limit.
struct CheckOnce
{
    // The flag is held through a shared pointer because the callback that captures it is copied
    // into the timer, the signal connection and the update call. A plain bool captured by value
    // would be a separate flag in each copy, and the check would go on twice.
    bool fired = false;
};

} // namespace

// The connection, trust and login lines are settled here from a single connection check; a good
// result goes on to checkView, checkCounter and checkNewestChange, each starting the next from its
// callback. At a failure that the later checks depend on, those are skipped with the reason, so
// that each name still gets one line. Only a stop leaves just the connection line. The function
// may return long before the last line is written, and the callbacks hold the bare pointer, so
// check must live until endCheck has run.
void ISConverter::runCheck(StartCheck *check)
{
    setUnhandledErrorsLoggedOnly(true);
    checking = true;
    Op::Message failure;
    const Op::CheckConnectionStatus status = checkConnection(&failure);
    checking = false;
    // A signal that came during the connection check ended its waits, so the status says nothing
    // about the server. It is tested before the status is judged, or the stop would be reported as
    // a server fault.
    if (pendingStop != 0)
    {
        check->skip(connectionCheck, QStringLiteral("stopped by a signal"));
        endCheck(check);
        return;
    }
    const Op::Configuration config = ownStash->configuration();
    const QString port = config.port();
    const QByteArray portBytes = port.toUtf8();
    // The parser reads a C string, so the UTF-8 bytes are kept in a variable of their own while it
    // works. The result decides whether there is a server key to judge at all.
    const bool tls = NetPortParser(portBytes.constData()).IsSsl();
    using namespace Op::OpTypes_h;
    const bool untrusted = failure.containsId(MsgRpc::AuthenticityHostCantEstablishedMay);
    const bool keyChanged = failure.containsId(MsgRpc::WARNINGZVPORTIDENTIFICATIONHASCHANGED);
    // Reached means that something answered at the address, not that the check succeeded. A
    // refused login, a bad workspace or an untrusted key each prove an answer, so those failures
    // go to their own lines further down and the connection line passes.
    const bool reached = status == CCS_Ok || isLoginStatus(status) || isWorkspaceStatus(status) ||
                         untrusted || keyChanged;

    // A configuration without a workspace fails as a start does (1),
    // whatever the server's checks before it found.
    const QString mendWorkspace =
        QStringLiteral("set settings.connection.client in %1 (or ZVCLIENT); a restart cannot "
                       "mend a configuration.")
            .arg(configurationFile.isEmpty() ? QStringLiteral("the configuration file")
                                             : configurationFile);
    // Lines are written in the order of the names given. The workspace line is the one that can
    // fail here instead of being skipped: with an empty client name it is a local fault even when,
    // say, the server was down, and mending the server alone would not let a start succeed. The
    // captures are references to locals of runCheck, so this must not be handed to a callback that
    // runs later.
    const auto skipRest = [&](const QStringList &names, const QString &why)
    {
        for (const QString &name : names)
        {
            if (name == workspaceCheck && config.client().isEmpty())
                check->fail(workspaceCheck, QStringLiteral("No workspace is configured."),
                            mendWorkspace, StartCheck::LocalFault);
            else
                check->skip(name, why);
        }
    };

    // Nothing is known about the server past this point, so the other six lines follow from this
    // one. The advice names where the address came from when that is known, since a wrong address
    // and a stopped server look the same from here.
    if (!reached)
    {
        bool advised = false;
        const QString why = portOrigin.advise(
            checkReason(failure, QStringLiteral("The server at %1 did not answer.").arg(port)),
            &advised);
        check->fail(connectionCheck, why,
                    QStringLiteral("check the address%1 and that the server at %2 runs and "
                                   "takes connections from this machine.")
                        .arg(portOrigin.text().isEmpty()
                                 ? QString()
                                 : QStringLiteral(" (") + portOrigin.text() + QLatin1Char(')'),
                             port),
                    StartCheck::ServerFault);
        skipRest({trustCheck, loginCheck, workspaceCheck, viewCheck, counterCheck, newestCheck},
                 QStringLiteral("no connection"));
        endCheck(check);
        return;
    }
    check->pass(connectionCheck, QStringLiteral("the server at %1 answers").arg(port));

    if (!tls)
    {
        // Without TLS the server presents no key, so the line passes without the trust file being
        // consulted.
        check->pass(trustCheck, QStringLiteral("a plain address, no key to trust"));
    }
    else if (untrusted || keyChanged)
    {
        // The exact line for the exact file: the address without its
        // transport, and the fingerprint the server presented.
        const QString reason = checkReason(failure, QString());
        // The pattern wants one pair of upper-case hex digits and at least 19 more after colons,
        // thus 20 pairs or more, which is the length of the SHA-1 digest that the openssl command
        // below prints. That command turns its digits to upper case for the same reason: the two
        // texts can then be compared by eye. When the message holds no such run, the line keeps a
        // visible placeholder for the administrator to fill in.
        static const QRegularExpression fingerprintPattern(
            QStringLiteral("[0-9A-F]{2}(?::[0-9A-F]{2}){19,}"));
        const QRegularExpressionMatch found = fingerprintPattern.match(reason);
        const QString fingerprint =
            found.hasMatch() ? found.captured(0) : QStringLiteral("<fingerprint>");
        // Everything after the first colon: "ssl:host:1666" becomes "host:1666". This branch is
        // reached for TLS addresses alone, so the first part is the transport and not the host.
        const QString address = port.section(QLatin1Char(':'), 1);
        const QString line = QStringLiteral("%1=**++**:%2").arg(address, fingerprint);
        const QString compare =
            QStringLiteral("compare the fingerprint with the server's own, from its "
                           "administrator or from 'openssl s_client -connect %1 </dev/null | "
                           "openssl x509 -noout -pubkey | openssl pkey -pubin -outform DER | "
                           "openssl dgst -sha1 -c | sed \"s/^.*= //\" | tr a-f A-F'")
                .arg(address);
        // A changed key and an unknown key need different steps. For a changed key a line for the
        // address is there already and must be replaced, and only if the change was intended; for
        // an unknown one the line is added. Both ask for the comparison first, because the
        // fingerprint in the message is merely what the answering machine presented.
        check->fail(trustCheck, reason,
                    keyChanged ? QStringLiteral("if the server's key was changed on purpose, %1, "
                                                "then replace the line for %2 in %3 with the "
                                                "line \"%4\"; otherwise ask the server's "
                                                "administrator.")
                                     .arg(compare, address, trustFilePath(), line)
                               : QStringLiteral("%1, then add the line \"%2\" to %3 (the "
                                                "daemon's trust file).")
                                     .arg(compare, line, trustFilePath()),
                    StartCheck::ServerFault);
        skipRest({loginCheck, workspaceCheck, viewCheck, counterCheck, newestCheck},
                 QStringLiteral("the server's key is not trusted"));
        endCheck(check);
        return;
    }
    else
    {
        check->pass(trustCheck,
                    QStringLiteral("the trust file holds the key of the server at %1").arg(port));
    }

    if (isLoginStatus(status))
    {
        // A missing user is told apart from the other refusals because a fresh login cannot help
        // there: the user has to be created or another one named. For the rest the ticket is what
        // needs renewing.
        const QString mend =
            status == CCS_NoSuchUser
                ? QStringLiteral("name an existing user in settings.connection.user, or create "
                                 "user '%1' on the server.")
                      .arg(config.user())
                : ticketReason(port, config.user()) +
                      QStringLiteral(" Log in as the daemon's user so that its ticket file holds "
                                     "a valid ticket for user '%1' at %2.")
                          .arg(config.user(), port);
        check->fail(loginCheck, checkReason(failure, QStringLiteral("The login was refused.")),
                    mend, StartCheck::ServerFault);
        skipRest({workspaceCheck, viewCheck, counterCheck, newestCheck},
                 QStringLiteral("not logged in"));
        endCheck(check);
        return;
    }
    check->pass(loginCheck, QStringLiteral("the server takes user '%1'").arg(config.user()));

    // The empty name is tested along with the status, so a configuration without a workspace fails
    // even if the connection check returned CCS_Ok. It counts as a local fault, while a workspace
    // the server rejects is a server fault.
    if (config.client().isEmpty() || isWorkspaceStatus(status))
    {
        if (config.client().isEmpty())
            check->fail(workspaceCheck, QStringLiteral("No workspace is configured."),
                        mendWorkspace, StartCheck::LocalFault);
        else
            check->fail(
                workspaceCheck,
                checkReason(failure, QStringLiteral("Workspace '%1' is not valid on the server.")
                                         .arg(config.client())),
                QStringLiteral("create workspace '%1' for user '%2' on the server, or name "
                               "the right one in settings.connection.client.")
                    .arg(config.client(), config.user()),
                StartCheck::ServerFault);
        for (const QString &name : {viewCheck, counterCheck, newestCheck})
            check->skip(name, QStringLiteral("no workspace"));
        endCheck(check);
        return;
    }
    // A guard for a status none of the branches above explained: the form, counter and change list
    // are only asked for after a check that ended with CCS_Ok.
    if (status != CCS_Ok)
    {
        check->fail(workspaceCheck, checkReason(failure, QStringLiteral("The check failed.")),
                    QStringLiteral("see the reason; a start fails the same way."),
                    StartCheck::ServerFault);
        for (const QString &name : {viewCheck, counterCheck, newestCheck})
            check->skip(name, QStringLiteral("the connection check failed"));
        endCheck(check);
        return;
    }
    checkView(check);
}

// The workspace line is settled here and not in runCheck, because a good connection status does
// not show that the workspace exists; only its form does. The form's arrival and the time limit
// both call done, and whichever comes first decides.
void ISConverter::checkView(StartCheck *check)
{
    const QString client = ownStash->configuration().client();
    PtrUtil::Ptr<Obj::Object> form = ownStash->form(Obj::Client::objectType, client);
    auto once = std::make_shared<CheckOnce>();
    const auto done = [this, check, once, form, client](bool answered)
    {
        if (once->fired) return;
        once->fired = true;
        // The form is read only now, once it has arrived. After a timeout, or if the object is no
        // Obj::Form, the view stays empty and is not judged.
        const auto *workspace = qobject_cast<const Obj::Form *>(form.get());
        QStringList view;
        if (answered && workspace)
            for (const QString &line : workspace->field("View").toStringList())
                if (!line.trimmed().isEmpty()) view << line;
        // A name the server does not know gets its default form, without
        // the stamps of one that exists.
        if (answered && workspace && !workspace->exists())
        {
            check->fail(workspaceCheck,
                        QStringLiteral("Workspace '%1' does not exist on the server.").arg(client),
                        QStringLiteral("create workspace '%1' for user '%2' on the server, or "
                                       "name the right one in settings.connection.client.")
                            .arg(client, ownStash->configuration().user()),
                        StartCheck::ServerFault);
            for (const QString &name : {viewCheck, counterCheck, newestCheck})
                check->skip(name, QStringLiteral("no workspace"));
            endCheck(check);
            return;
        }
        // A form that never came fails the workspace line and skips the view, but the check goes
        // on: the counter and the change list do not depend on the form and may still tell
        // something useful.
        if (answered && workspace)
            check->pass(workspaceCheck,
                        QStringLiteral("workspace '%1' exists on the server").arg(client));
        else
            check->fail(workspaceCheck,
                        QStringLiteral("The server sent no form of workspace '%1'.").arg(client),
                        QStringLiteral("see the log for the server's answer."),
                        StartCheck::ServerFault);
        if (!answered || !workspace)
            check->skip(viewCheck, QStringLiteral("no workspace form"));
        else if (view.isEmpty())
            check->fail(
                viewCheck,
                QStringLiteral("The view of workspace '%1' maps no depot files.").arg(client),
                QStringLiteral("add the depot paths to preview to the workspace's "
                               "View (\"//depot/... //%1/...\").")
                    .arg(client),
                StartCheck::ServerFault);
        else
            check->pass(viewCheck, QStringLiteral("%1 line%2, the first %3")
                                       .arg(view.size())
                                       .arg(view.size() == 1 ? "" : "s")
                                       .arg(view.first()));
        checkCounter(check);
    };
    // The timer is not cancelled when the form arrives in time. It still fires after 60 seconds if
    // the program runs that long, and the shared flag turns that call into nothing; in the same
    // way a form that comes after the limit is ignored.
    QTimer::singleShot(checkAnswerLimitMs, this, [done]() { done(false); });
    Obj::Object::callWhenUpdated(form.get(), ownStash, true, this,
                                 [done](Obj::Object *) { done(true); });
}

// The result is kept in counterChange for checkNewestChange, which therefore starts from this
// callback and not beside it. A failure here does not end the check, as the newest change can be
// listed without the counter.
void ISConverter::checkCounter(StartCheck *check)
{
    // The stash's agency deletes the agent once it is done.
    auto *agent = new Obj::CounterAgent(ownStash);
    // The connection is made before readCounter is called, so that no answer can be missed.
    connect(
        agent, &Obj::CounterAgent::done, this,
        [this, check](bool success, const Obj::Agent &done)
        {
            // The signal hands over the base type; the cast holds because the connection is to the
            // one counter agent created above.
            const auto &counter = static_cast<const Obj::CounterAgent &>(done);
            if (!success)
                check->fail(counterCheck, QStringLiteral("Can't read counter %1.").arg(counterName),
                            QStringLiteral("see the log for the server's answer; user '%1' "
                                           "must be allowed to read and write counters.")
                                .arg(ownStash->configuration().user()),
                            StartCheck::ServerFault);
            else if (!counter.hasCounterValue())
                check->fail(counterCheck,
                            QStringLiteral("Counter %1 holds \"%2\", which is no change "
                                           "number.")
                                .arg(counterName, counter.counterValueString()),
                            QStringLiteral("set it to the next change to examine, or delete "
                                           "it to start at change 1."),
                            StartCheck::ServerFault);
            else if (counter.counterValue() == 0)
                check->pass(counterCheck,
                            QStringLiteral("%1 is not set: a start examines the changes from "
                                           "1 on")
                                .arg(counterName));
            else
                check->pass(counterCheck, QStringLiteral("%1 holds %2, the next change to examine")
                                              .arg(counterName)
                                              .arg(counter.counterValue()));
            // A failed read, a value that is no number and an unset counter all leave 0 here,
            // which the next check takes as a start from change 1.
            counterChange = success && counter.hasCounterValue() ? counter.counterValue() : 0;
            checkNewestChange(check);
        });
    agent->readCounter(counterName);
}

// Three callers can end this check: the list's arrival, its failure and the time limit. The first
// one writes the line and calls endCheck; the others return at the flag, so the exit is asked for
// once.
void ISConverter::checkNewestChange(StartCheck *check)
{
    auto once = std::make_shared<CheckOnce>();
    const auto done = [this, check, once](bool answered, const QString &why)
    {
        if (once->fired) return;
        once->fired = true;
        const QStringList names =
            answered ? static_cast<Obj::FormList *>(changeList.get())->names() : QStringList();
        quint64 newest = 0;
        if (!answered)
            check->fail(newestCheck,
                        QStringLiteral("Can't list the submitted changes%1.")
                            .arg(why.isEmpty() ? QString() : QStringLiteral(" (%1)").arg(why)),
                        QStringLiteral("see the log for the server's answer."),
                        StartCheck::ServerFault);
        else if (names.isEmpty() || !Obj::readChangeNumber(names.first(), &newest))
            check->pass(newestCheck, QStringLiteral("no submitted changes yet"));
        else
        {
            // With the counter at 120 and the newest change 125, 125 - 120 + 1 gives 6 numbers to
            // examine. With the counter at 126 the answer is 0; the comparison has to come before
            // the subtraction, since these are unsigned and 125 - 126 would wrap to a huge value.
            // Gaps are included, which is why the text speaks of change numbers and not of
            // changes.
            const quint64 next = counterChange == 0 ? 1 : counterChange;
            check->pass(newestCheck,
                        QStringLiteral("changelist %1; %2 change number%3 to examine from %4")
                            .arg(newest)
                            .arg(newest >= next ? newest - next + 1 : 0)
                            .arg(newest >= next && newest - next == 0 ? "" : "s")
                            .arg(next));
        }
        endCheck(check);
    };
    // The failure signal is connected before the list is asked for, so a refusal is reported at
    // once with the server's reason. Otherwise it would only show as a timeout without one.
    if (auto *list = qobject_cast<Obj::FormList *>(changeList.get()))
        connect(list, &Obj::FormList::fetchFailed, this,
                [done](const Op::Message &failure) { done(false, failure.text().trimmed()); });
    QTimer::singleShot(checkAnswerLimitMs, this, [done]() { done(false, QString()); });
    Obj::Object::callWhenUpdated(changeList.get(), ownStash, true, this,
                                 [done](Obj::Object *) { done(true, QString()); });
}

// The exit is queued because QCoreApplication::exit does nothing while no event loop runs, and
// runCheck can get here without waiting for one. Queued, the call is carried out once the loop
// processes its events. The code is read beforehand and copied, so check is no longer needed when
// the call runs. Setting quitting makes isStopping true, so that no further work starts in
// between.
void ISConverter::endCheck(StartCheck *check)
{
    const int code = check->exitCode();
    quitting = true;
    QMetaObject::invokeMethod(
        QCoreApplication::instance(), [code]() { QCoreApplication::exit(code); },
        Qt::QueuedConnection);
}
