// Readers' modules (see readermodule.h).

#include "daemon/readers/readermodule.h"

#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>
#include <QMutex>
#include <QMutexLocker>

#include <dlfcn.h>

#include <cstring>
#include <map>
#include <string>

#ifndef DUVADAD_READER_INTERFACE
#error "the build names the reader interface (DUVADAD_READER_INTERFACE)"
#endif

namespace Readers
{

namespace
{

// The outcome of one load attempt, kept for failures as well as successes: either open is set and
// why stays empty, or open is null and why holds the reason.
struct Loaded
{
    OpenFunction open = nullptr;
    QString why;
};

// Guards the overridden directory and the map of loaded modules. It is not recursive, so no
// function here may call another that takes it while holding it.
QMutex &lock()
{
    static QMutex mutex;
    return mutex;
}

// Callers hold lock() for as long as they use the reference.
QString &overriddenDirectory()
{
    static QString directory;
    return directory;
}

// The folder of this process's executable, from the kernel (the
// framework's answer needs an application object, which a worker may not
// have yet).
QString executableDirectory()
{
    const QFileInfo self(QStringLiteral("/proc/self/exe"));
    // Empty when the link can't be read; only then is the application object asked.
    const QString target = self.symLinkTarget();
    if (!target.isEmpty()) return QFileInfo(target).absolutePath();
    return QCoreApplication::applicationDirPath();
}

// Must run without lock() held, since moduleFile takes it to find the directory.
Loaded load(const std::string &name)
{
    Loaded loaded;
    const QString path = moduleFile(QString::fromStdString(name));
    if (!QFileInfo(path).isFile())
    {
        loaded.why = QStringLiteral("%1 is missing").arg(path);
        return loaded;
    }
    // Never closed: the files it opened live on in the readers' objects.
    void *handle = dlopen(QFile::encodeName(path).constData(), RTLD_NOW | RTLD_LOCAL);
    if (!handle)
    {
        const char *error = dlerror();
        loaded.why = QString::fromLocal8Bit(error ? error : "it does not load");
        return loaded;
    }
    const auto *entry = static_cast<const ModuleEntry *>(dlsym(handle, moduleEntryName));
    if (!entry)
    {
        loaded.why = QStringLiteral("%1 is not a reader module").arg(path);
        return loaded;
    }
    // The interface string is compared before open is handed out, and checked for null first
    // because strcmp may not be given null.
    if (!entry->interface || std::strcmp(entry->interface, moduleInterface()) != 0 || !entry->open)
    {
        loaded.why = QStringLiteral("%1 is of another build").arg(path);
        return loaded;
    }
    loaded.open = entry->open;
    return loaded;
}

} // namespace

const char *moduleInterface()
{
    return DUVADAD_READER_INTERFACE;
}

// With no override, a program at /opt/x/bin/prog gives /opt/x/lib/duvadad/readers. The result is a
// copy made under the lock.
QString readerModuleDirectory()
{
    const QMutexLocker locker(&lock());
    if (!overriddenDirectory().isEmpty()) return overriddenDirectory();
    // Found once, while the process may still read its own link.
    static const QString installed =
        QDir::cleanPath(executableDirectory() + QStringLiteral("/../lib/duvadad/readers"));
    return installed;
}

// Modules already tried keep their outcome; an empty directory brings the installed one back.
void setModuleDirectory(const QString &directory)
{
    const QMutexLocker locker(&lock());
    overriddenDirectory() = directory;
}

QString moduleFile(const QString &name)
{
    return readerModuleDirectory() + QLatin1Char('/') + name + QStringLiteral(".so");
}

OpenFunction moduleOpen(const char *name, QString *why)
{
    // Loaded once: a second file of the kind finds it (or its failure).
    static std::map<std::string, Loaded> modules;
    const std::string key(name);
    {
        const QMutexLocker locker(&lock());
        const auto found = modules.find(key);
        if (found != modules.end())
        {
            if (why) *why = found->second.why;
            return found->second.open;
        }
    }
    // The lock is released here, as load takes it again through moduleFile. Two threads may
    // therefore both load the same module.
    Loaded loaded = load(key);
    const QMutexLocker locker(&lock());
    // emplace leaves an entry another thread placed meanwhile, so both callers get the same
    // answer.
    const auto placed = modules.emplace(key, std::move(loaded)).first;
    if (why) *why = placed->second.why;
    return placed->second.open;
}

// Really loads each module, through the same cache as moduleOpen; one named by two rows is listed
// twice.
ModuleCheck checkModules()
{
    ModuleCheck check;
    for (const Reader &reader : readerTable())
    {
        if (!reader.module) continue;
        QString why;
        if (moduleOpen(reader.module, &why))
            check.loaded << QString::fromLatin1(reader.module);
        else
            check.failed << QStringLiteral("%1 (%2)").arg(QString::fromLatin1(reader.module), why);
    }
    return check;
}

} // namespace Readers
