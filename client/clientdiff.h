// ClientDiff: the console ClientUser's Diff of two files.
//
// Files that are not both text are only compared: "(... files differ ...)"
// when they differ, nothing when they are equal.  Text files go to the
// user's diff program when one is configured (ZVDIFF, else DIFF; for a
// Unicode file ZVDIFFUNICODE first, told the file's charset), else through
// the built-in diff.  The built-in diff compares the files as they are, or,
// for Unicode files in a charset other than UTF-8 and the output's, copies
// converted to UTF-8; its output goes to the caller's file, to the pager
// (ZVPAGER, else PAGER, when paging is asked for), or to the console,
// converted to the output charset where that differs from UTF-8.
//
// One object serves one Diff call.

#pragma once

#include <memory>

class CharSetCvt;
class ClientUser;
class ClientUserConsole;
class Environment;
class Error;
class FileSys;

class ClientDiff
{
public:
    // ui makes the file objects, console takes the output; neither is
    // owned.  outputCharset is the user's output charset (0 none).
    ClientDiff(ClientUser *ui, ClientUserConsole *console, Environment *enviro, int outputCharset);
    ClientDiff(const ClientDiff &) = delete;
    ClientDiff &operator=(const ClientDiff &) = delete;
    ~ClientDiff();

    // out, when given, receives the difference instead of the console.
    void Run(FileSys *f1, FileSys *f2, FileSys *out, int doPage, const char *diffFlags, Error *e);

private:
    void CompareOnly(FileSys *f1, FileSys *f2, FileSys *out, Error *e);
    void BuiltIn(FileSys *f1, FileSys *f2, FileSys *out, const char *diffFlags, Error *e);
    // Copies a converted output file to the console in 2048-byte blocks.
    void ToConsole(FileSys *file, Error *e);
    // A temporary file of this type word, removed when deleted.
    std::unique_ptr<FileSys> TemporaryFile(unsigned type);

    ClientUser *ui;
    ClientUserConsole *console;
    Environment *enviro;
    int outputCharset;
    int fileCharset = 0;
    bool unicode = false;
    const char *pager = nullptr;
    std::unique_ptr<CharSetCvt> inputConverter;
    std::unique_ptr<CharSetCvt> outputConverter;
};
