// Readers: the readers that stand on libraries beyond the base set (Qt,
// libjpeg, libpng, libtiff, libwebp, zlib) are loadable modules, one shared
// object each, so that a render pays only for the library of its own format.
// The table of imagereader.cpp names a row's module; its recogniser stays in
// the base (signatures.cpp), without the library. A render worker loads a
// module the first time a file of its kind arrives and keeps it; a module
// that is missing, or of another build, is a reason, never a crash.

#pragma once

#include <QString>
#include <QStringList>

#include "daemon/readers/imagereader.h"

namespace Readers
{

using OpenFunction = std::unique_ptr<File> (*)(const QString &path, const MessageSink &sink);

// What a module exports, under moduleEntryName: the build of the reader
// interface it was made against (a module of another build is not loaded:
// the layout of File may differ) and its reader's open.
struct ModuleEntry
{
    const char *interface;
    OpenFunction open;
};

inline constexpr const char *moduleEntryName = "duvadadReaderModule";

// The interface's build, the same in the base and in every module of one
// build (the build derives it from the headers they share).
const char *moduleInterface();

// Where the modules are: <the executable's folder>/../lib/duvadad/readers,
// as installed (and as the build tree lays out the programs one folder deep
// below it); a program elsewhere in the build tree (the tests) names the
// build tree's folder with setModuleDirectory before anything loads. A
// sandbox lets the render worker read and map this folder.
QString readerModuleDirectory();
void setModuleDirectory(const QString &directory);

// The file of module name: "<directory>/<name>.so".
QString moduleFile(const QString &name);

// The open of module name, loaded on first use and kept for the process's
// life; null when it is missing or does not load, with the loader's word in
// why (may be null).
OpenFunction moduleOpen(const char *name, QString *why = nullptr);

// Every module the table names, for --check: those that load, and those
// that do not, each with its loader's word.
struct ModuleCheck
{
    QStringList loaded;
    QStringList failed;
};
ModuleCheck checkModules();

} // namespace Readers
