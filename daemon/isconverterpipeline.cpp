// ISConverter (see isconverter.h): the work inside one change. The files
// the attribute query lists go out in batches of at most 100, each file
// with an optional size query, then a print into the temporary file area; a
// printed file is rendered on the render pool, and its result comes back
// here, where the printed file is removed, the lines are written, the file
// is counted off its batch and the PNG bytes are stored as the attribute.
// The change ends only once every file is counted off and every store has
// answered. A file whose step failed for a reason the server gave is tried
// again at the next polls, up to maxFileAttempts tries, then given up.

#include "daemon/isconverter.h"

#include <QElapsedTimer>

#include <utility>

#include "coreutil/controltext.h"
#include "coreutil/debuglog.h"
#include "coreutil/tempfile.h"
#include "daemon/daemonstatus.h"
#include "daemon/render/thumbrenderpool.h"
#include "daemon/systemerrortext.h"
#include "obj/attribfilesagent.h"
#include "obj/attributeagent.h"
#include "obj/filesizesagent.h"
#include "obj/printtofileagent.h"
#include "obj/stash.h"
#include "op/context.h"
#include "op/filespecarg.h"
#include "op/operation.h"
#include "op/scheduler.h"
#include "support/errorid.h"
#include "support/platform/syserror.h"

namespace
{

const char pipelineLogName[] = "ISConverter";
const char hexLogName[] = "ISConverter.hex";
// The size query's modes: one row per revision, and no cap on the files.
constexpr int sizeRowPerRevision = 0;
constexpr int noFileLimit = 0;
constexpr int hexLogLength = 40;

void pipelineLog(const char *category, int level, const QString &text)
{
    static DebugLog::Category *const main = DebugLog::Category::get(pipelineLogName);
    static DebugLog::Category *const hex = DebugLog::Category::get(hexLogName);
    DebugLog::Category *const which = category == hexLogName ? hex : main;
    if (which->isEnabled(level)) DebugLog::write(level, category, text);
}

void pipelineLog(int level, const QString &text)
{
    pipelineLog(pipelineLogName, level, text);
}

QString hexLine(const QByteArray &png)
{
    // Only the head is shown: one byte past it is enough to know it was cut.
    QString hex = QString::fromLatin1(png.left(hexLogLength / 2 + 1).toHex());
    if (hex.size() > hexLogLength) hex = hex.left(hexLogLength) + QStringLiteral("...");
    return hex;
}

// A depot or local name as a line shows it: a server or a submitter chose
// it, so its control characters are escaped.
QString shown(const QString &name)
{
    return ControlText::escaped(name);
}

// A printed file's name is a fresh temporary one that says nothing of the
// file it holds: the lines about it name the revision too.
QString fileAndRevision(const QString &localPath, const QString &revision)
{
    if (localPath.isEmpty()) return shown(revision);
    return shown(localPath) + QStringLiteral(" (") + shown(revision) + QLatin1Char(')');
}

// The server's text on one line.
QString reasonText(const Op::Message &msg)
{
    return shown(msg.text().trimmed().replace(QLatin1Char('\n'), QLatin1Char(' ')));
}

// This machine's storage refused (its temporary folder full, read-only,
// refused or gone), as the system call that met it said: nothing the
// server did, so never an attempt.
bool isLocalStorageFault(const Op::Message &msg)
{
    return Platform::IsStorageFault(msg.localSystemError());
}

QString localFaultText(const Op::Message &msg)
{
    return QStringLiteral("Can't write into the temporary folder %1: %2")
        .arg(TempFile::baseDirectory(), systemErrorText(msg.localSystemError()));
}

} // namespace

void ISConverter::onFilesUpdated(bool success)
{
    countActivity();
    if (isStopping() || !changeActive) return;
    if (!success)
    {
        // Nothing is known about the change's files: it is not finished.
        postponeChange(QStringLiteral("Can't list the files of changelist %1; it is tried again "
                                      "at the next poll.")
                           .arg(changeInWork));
        return;
    }
    pendingFiles = attribFilesAgent->files();
    const QStringList links = attribFilesAgent->links();
    QStringList newLinks;
    if (deleting)
    {
        // A preview stored for a link by an earlier run goes as well.
        pendingFiles += links;
        const QStringList previews = attribFilesAgent->withAttribute();
        previewsToDelete = QSet<QString>(previews.cbegin(), previews.cend());
        deletedPreviews = 0;
    }
    else
    {
        // Printing a link would leave a link in the temporary folder that
        // the render then follows to a file of this machine.
        for (const QString &link : links)
        {
            if (givenUp.contains(link)) continue;
            givenUp.insert(link);
            newLinks.append(link);
        }
    }
    // After the change's own listing line, so that they read as its lines.
    const auto reportLinks = [this, &newLinks]()
    {
        for (const QString &link : std::as_const(newLinks))
            report(link + QStringLiteral(" is a symbolic link, not previewed."));
    };
    // Given up at an earlier try of this change: done, whatever the list says.
    pendingFiles.removeIf([this](const QString &file) { return givenUp.contains(file); });
    if (pendingFiles.isEmpty())
    {
        report(QStringLiteral("No images to convert at changelist ") +
               QString::number(changeInWork));
        reportLinks();
        finishChange();
        return;
    }
    report(QStringLiteral("File list updated with %1 items from changelist %2")
               .arg(pendingFiles.size())
               .arg(changeInWork));
    reportLinks();
    if (deleting)
    {
        const QStringList files = pendingFiles;
        pendingFiles.clear();
        for (const QString &file : files)
            storeAttribute(file, nullptr);
        finishChangeWhenDone();
        return;
    }
    processNextBatch();
}

void ISConverter::processNextBatch()
{
    countActivity();
    const int count = int(qMin<qsizetype>(pendingFiles.size(), batchSize));
    batchRemaining = count;
    report(QStringLiteral("Processing %1 files from changelist %2").arg(count).arg(changeInWork));
    // One file at a time off the front: a file that ends at once may start
    // the next batch from inside this loop, but only on the last turn.
    for (int i = 0; i < count; ++i)
    {
        const QString file = pendingFiles.takeFirst();
        if (sizeLimit == 0)
        {
            printFile(file);
            continue;
        }
        // The stash's agency deletes the agent once it is done.
        auto *sizes = new Obj::FileSizesAgent(ownStash);
        sizes->setSummaryMode(sizeRowPerRevision);
        sizes->addFile(Op::FileSpecArg::fromEscaped(file));
        connect(sizes, &Obj::FileSizesAgent::fileSize, this, &ISConverter::fileSizeCheck);
        connect(sizes, &Obj::FileSizesAgent::done, this, &ISConverter::onFileSizesDone);
        connect(sizes, &Obj::Agent::message, this,
                [this, sizes](const Op::Message &msg, const Op::Operation *)
                {
                    auto it = sizeQueries.find(sizes);
                    if (it != sizeQueries.end()) it->failure = msg;
                });
        sizeQueries.insert(sizes, SizeQuery{file, false, Op::Message()});
        sizes->run(noFileLimit);
    }
}

void ISConverter::fileSizeCheck(const QString &path, quint64 size)
{
    countActivity();
    auto it = sizeQueries.find(qobject_cast<const Obj::Agent *>(sender()));
    if (it == sizeQueries.end() || it->answered) return;
    it->answered = true;
    if (isStopping()) return;
    // The configuration admits no negative limit.
    if (size < quint64(sizeLimit))
    {
        printFile(it->fileText);
        return;
    }
    report(QStringLiteral("%1 file size: %2 is larger then the maxFileSize (%3)")
               .arg(shown(path))
               .arg(size)
               .arg(sizeLimit));
    daemonStatus->previewWithout();
    fileFinished();
}

void ISConverter::onFileSizesDone(bool success, const Obj::Agent &agent)
{
    countActivity();
    const SizeQuery query = sizeQueries.take(&agent);
    if (query.answered || query.fileText.isEmpty() || isStopping()) return;
    // No size came: the file is counted off all the same, so the change
    // reaches its end; a failed query keeps the change for another try.
    if (success)
    {
        report(
            QStringLiteral("%1 has no size on the server; it is not printed.").arg(query.fileText));
    }
    else
    {
        report(QStringLiteral("Can't get the size of %1.").arg(shown(query.fileText)));
        fileFailed(query.fileText, query.failure);
    }
    fileFinished();
}

void ISConverter::printFile(const QString &fileText)
{
    printsWaiting.append(fileText);
    startWaitingPrints();
}

void ISConverter::startWaitingPrints()
{
    // A printed file waits on disk until a worker has rendered it: prints
    // ahead of the renders only fill the temporary folder. Two more than
    // the workers keep a worker from waiting for the next print.
    constexpr int printsAhead = 2;
    const int most = renderPool->maxThreadCount() + printsAhead;
    while (!printsWaiting.isEmpty() && !isStopping() &&
           prints.size() + renderPool->activeCount() < most)
        startPrint(printsWaiting.takeFirst());
}

void ISConverter::startPrint(const QString &fileText)
{
    // The stash's agency deletes the agent once it is done.
    auto *print = new Obj::PrintToFileAgent(ownStash);
    print->setFileSpec(Op::FileSpecArg::fromEscaped(fileText));
    // The size query is the server's word; the print is held to the limit
    // too, as its bytes arrive (the same unsigned reading as above).
    if (sizeLimit != 0) print->setMaxBytes(sizeLimit);
    connect(print, &Obj::PrintToFileAgent::done, this, &ISConverter::filePrinted);
    connect(print, &Obj::Agent::message, this,
            [this, print](const Op::Message &msg, const Op::Operation *)
            {
                auto it = prints.find(print);
                if (it == prints.end() || !msg.isError()) return;
                // A local failure wins over what the server says after it.
                if (isLocalStorageFault(msg))
                    it->localFault = msg;
                else
                    it->failure = msg;
            });
    // Before run: the agent may report from inside it.
    prints.insert(print, FileStep{fileText, Op::Message(), Op::Message()});
    print->run();
}

void ISConverter::filePrinted(bool success, const Obj::Agent &agent)
{
    countActivity();
    const auto &print = static_cast<const Obj::PrintToFileAgent &>(agent);
    const QString localPath = print.localPath();
    const QString printedRevision = print.printedRevision();
    const FileStep step = prints.take(&agent);
    const QString &fileText = step.fileText;
    pipelineLog(2, QStringLiteral("filePrinted: ") + (success ? QStringLiteral("successfully")
                                                              : QStringLiteral("unsuccesfully")));
    if (isStopping() || fileText.isEmpty()) return;
    // Nothing to render, and nothing the file can be blamed for: the
    // poll's one line says why the change waits.
    if (!step.localFault.isEmpty())
    {
        fileFailed(fileText, step.localFault);
        fileFinished();
        return;
    }
    // Over the limit as it arrived, whatever the size query said: counted
    // off like a file the query found too large.
    if (print.passedMaxBytes())
    {
        report(QStringLiteral("%1 file size: more than %2 bytes printed, larger then the "
                              "maxFileSize (%3)")
                   .arg(shown(printedRevision.isEmpty() ? fileText : printedRevision))
                   .arg(sizeLimit)
                   .arg(sizeLimit));
        fileFinished();
        return;
    }
    // A file in the temporary folder: it takes files again.
    if (success && !localPath.isEmpty()) temporaryFolderTakesFiles();
    // A print that failed, or that left no file, may do better at the next
    // try; the change waits for it, unless the file is given up. The file
    // still goes its usual way: the conversion is tried and its outcome
    // reported.
    if (!success || localPath.isEmpty())
    {
        report(QStringLiteral("Can't print ") + shown(fileText));
        Op::Message why = step.failure;
        // A print that succeeded but brought no file has only the framework
        // to say so; the server gave its answer, so it is an attempt.
        if (why.isEmpty() && success)
        {
            Error e;
            e.Set(MsgFramework::Msg2) << "The print brought no file.";
            why = Op::Message(e, true);
        }
        fileFailed(fileText, why, QStringLiteral("print"));
    }

    ThumbRender::Request request;
    request.localPath = localPath;
    // The readers' messages name the revision, as the report lines do.
    request.name = shown(printedRevision.isEmpty() ? fileText : printedRevision);
    request.printed = success;
    request.nativeWidth = boxWidth;
    request.nativeHeight = boxHeight;
    request.conversions = conversionList;
    request.converterDiskBytes = converterDiskBytes;
    QElapsedTimer renderClock;
    renderClock.start();
    renderPool->start(
        request, this,
        [this, fileText, localPath, printedRevision, renderClock](const ThumbRender::Result &r)
        {
            daemonStatus->renderFinished(renderClock.elapsed(),
                                         r.workerUnavailable ? QStringLiteral("unavailable")
                                         : r.outcome == ThumbRender::Result::Rendered
                                             ? QStringLiteral("rendered")
                                             : QStringLiteral("failed"));
            renderDone(fileText, localPath, printedRevision, r);
        });
}

void ISConverter::renderDone(const QString &fileText, const QString &localPath,
                             const QString &printedRevision, const ThumbRender::Result &result)
{
    countActivity();
    // The render has read it: the temporary folder keeps only the files in
    // flight, not a whole change of them. The store forgets it, so the end
    // of the change, which still clears the folder, does not unlink it again.
    TempFile::remove(localPath);
    if (isStopping()) return;
    startWaitingPrints();
    if (result.workerUnavailable)
    {
        localFault(QStringLiteral("Can't render on this machine: ") + result.reason);
        fileFinished();
        return;
    }
    const QString revision = printedRevision.isEmpty() ? fileText : printedRevision;
    // The reason, when the render gave one, follows the line's own text.
    const QString why = result.reason.isEmpty()
                            ? QString()
                            : QStringLiteral(" (") + result.reason + QLatin1Char(')');
    const auto stored = [&]()
    {
        report(QStringLiteral("%1 byte thumbnail from %2")
                   .arg(result.png.size())
                   .arg(shown(revision)));
        storeThumbnail(fileText, result.png);
        if (result.converted) pipelineLog(1, QStringLiteral("attribute set for: ") + revision);
        pipelineLog(1, QString::number(batchRemaining) + QStringLiteral(" files remaining"));
        pipelineLog(1, QString());
        pipelineLog(hexLogName, 1, hexLine(result.png));
    };
    if (result.converted)
    {
        pipelineLog(2, QStringLiteral("thumbfile: ") + result.converterOutput);
        if (result.outcome == ThumbRender::Result::ConverterOutputUnreadable)
            report(QStringLiteral("Thumbnail file not in Qt supported image format ") +
                   fileAndRevision(localPath, revision) + why);
        else if (result.outcome == ThumbRender::Result::Rendered)
            stored();
        else
            report(QStringLiteral("Can't convert image to thumbnail for ") +
                   fileAndRevision(localPath, revision) + why);
        if (result.outcome != ThumbRender::Result::Rendered) daemonStatus->previewWithout();
        if (result.converterOutputKept)
            report(QStringLiteral("Can't delete thumbnail file ") +
                   fileAndRevision(result.converterOutput, revision));
    }
    else if (result.outcome == ThumbRender::Result::Rendered)
    {
        stored();
    }
    else
    {
        report(QStringLiteral("Can't convert image file ") + fileAndRevision(localPath, revision) +
               why);
        daemonStatus->previewWithout();
    }
    fileFinished();
}

void ISConverter::storeThumbnail(const QString &fileText, const QByteArray &png)
{
    storeAttribute(fileText, &png);
}

void ISConverter::storeAttribute(const QString &fileText, const QByteArray *value)
{
    // onAttributeDone hands it back to the stash's agency, which deletes it.
    auto *agent = new Obj::AttributeAgent(ownStash);
    const Obj::Agent *key = agent;
    connect(agent, &Obj::Agent::message, this,
            [this, key](const Op::Message &msg, const Op::Operation *)
            {
                auto it = storesInFlight.find(key);
                if (it != storesInFlight.end()) it->failure = msg;
            });
    connect(agent, &Obj::AttributeAgent::done, this,
            [this, agent](bool success, const QString &, const QString &)
            { onAttributeDone(success, agent); });
    // Before the request: the agent may answer from inside it.
    storesInFlight.insert(key, FileStep{fileText, Op::Message(), Op::Message()});
    // The list's own text: the escaped path and the revision it named.
    agent->setBinaryAttribute(Op::FileSpecArg::fromEscaped(fileText), attributeName, value);
}

void ISConverter::onAttributeDone(bool success, Obj::Agent *agent)
{
    countActivity();
    const auto it = storesInFlight.constFind(agent);
    if (it == storesInFlight.constEnd()) return;
    const FileStep step = it.value();
    storesInFlight.erase(it);
    // A plain agent, one per store: the stash's sweep deletes it once this
    // answer has been handled.
    ownStash->terminateAgent(agent);
    if (success && !deleting) daemonStatus->previewStored();
    if (!success)
    {
        report(QStringLiteral("Can't store a thumbnail of changelist %1.").arg(changeInWork));
        if (!isStopping()) fileFailed(step.fileText, step.failure, QStringLiteral("store"));
    }
    else if (deleting && previewsToDelete.remove(step.fileText))
    {
        // A line as a stored preview gets; files without one had nothing
        // to delete.
        ++deletedPreviews;
        daemonStatus->previewDeleted();
        report(QStringLiteral("Deleted the thumbnail of %1").arg(shown(step.fileText)));
    }
    if (isStopping()) return;
    finishChangeWhenDone();
}

void ISConverter::fileFailed(const QString &fileText, const Op::Message &why, const QString &step)
{
    if (isLocalStorageFault(why))
    {
        if (Platform::IsNoRoomFault(why.localSystemError())) localFaultNoRoom = true;
        temporaryFolderFault = true;
        localFault(localFaultText(why));
        return;
    }
    if (why.isEmpty() || ownStash->context()->scheduler()->isUnavailable())
    {
        changeIncomplete = true;
        return;
    }
    if (why.generic() == EV_COMM)
    {
        changeIncomplete = true;
        // The scheduler fails a print or a store alone, with the server
        // still available, only once each of its retries on a new link
        // broke: the revision's own doing, if the next poll's commands show
        // that the server answers on new links.
        linkBreaks.insert(
            fileText, QStringLiteral("its %1 broke the link at every try (%2)")
                          .arg(step.isEmpty() ? QStringLiteral("command") : step, reasonText(why)));
        return;
    }
    countAttempt(fileText, reasonText(why));
}

void ISConverter::countAttempt(const QString &fileText, const QString &reason, bool onConsole)
{
    const int attempt = ++fileAttempts[fileText];
    if (attempt < maxFileAttempts)
    {
        changeIncomplete = true;
        // One substitution: an escaped name holds "%40" and the like.
        const QString line = QStringLiteral("Attempt %1 of %2 failed for %3: %4")
                                 .arg(QString::number(attempt), QString::number(maxFileAttempts),
                                      shown(fileText), reason);
        if (onConsole)
            announce(line, LinePriority::Warning);
        else
            report(line);
        return;
    }
    // Counted as done: the change may end without it.
    fileAttempts.remove(fileText);
    givenUp.insert(fileText);
    daemonStatus->revisionGivenUp();
    // On the console too: a journal without -v must show what was lost.
    announce(QStringLiteral("Giving up on %1 after %2 attempts: %3")
                 .arg(shown(fileText), QString::number(attempt), reason),
             LinePriority::Warning);
}

void ISConverter::countLinkBreaks()
{
    const QHash<QString, QString> breaks = std::exchange(linkBreaks, {});
    for (auto it = breaks.cbegin(); it != breaks.cend(); ++it)
        countAttempt(it.key(), it.value(), true);
}

void ISConverter::localFault(const QString &text)
{
    changeIncomplete = true;
    if (localFaultValue.isEmpty()) localFaultValue = text;
}

void ISConverter::temporaryFolderTakesFiles()
{
    if (!waitingForTemporaryFolder) return;
    waitingForTemporaryFolder = false;
    announce(QStringLiteral("The temporary folder %1 takes files again; the daemon goes on at "
                            "changelist %2.")
                 .arg(TempFile::baseDirectory())
                 .arg(changeInWork));
}

void ISConverter::fileFinished()
{
    batchRemaining -= 1;
    if (batchRemaining >= 1) return;
    if (!pendingFiles.isEmpty())
        processNextBatch();
    else
        finishChangeWhenDone();
}

void ISConverter::finishChangeWhenDone()
{
    if (!changeActive || batchRemaining > 0 || !pendingFiles.isEmpty() || !storesInFlight.isEmpty())
        return;
    if (changeIncomplete && !localFaultValue.isEmpty())
    {
        if (localFaultNoRoom) daemonStatus->setState(DaemonStatus::WaitingForRoom, localFaultValue);
        // The journal hears when the work starts waiting for the folder
        // and when it goes on; each poll's line goes to the log.
        if (temporaryFolderFault && !waitingForTemporaryFolder)
        {
            waitingForTemporaryFolder = true;
            announce(QStringLiteral("%1; the daemon waits, and tries changelist %2 again at "
                                    "each poll.")
                         .arg(localFaultValue)
                         .arg(changeInWork),
                     LinePriority::Warning);
        }
        postponeChange(QStringLiteral("%1; changelist %2 is tried again at the next poll.")
                           .arg(localFaultValue)
                           .arg(changeInWork));
        return;
    }
    if (changeIncomplete)
    {
        postponeChange(QStringLiteral("Changelist %1 is not complete; it is tried again at the "
                                      "next poll.")
                           .arg(changeInWork));
        return;
    }
    if (deleting)
        report(QStringLiteral("Deleted %1 thumbnail%2 of changelist %3.")
                   .arg(deletedPreviews)
                   .arg(deletedPreviews == 1 ? QString() : QStringLiteral("s"))
                   .arg(changeInWork));
    finishChange();
}
