// Receiving files from the server: the handle of one file being received,
// and the helpers every service that makes a local file for a server path
// shares.
//
// A synced or printed file arrives as client-OpenFile, a run of
// client-WriteFile blocks and client-CloseFile; client-OpenDiff and its
// partners receive a revision into a temporary file and diff it against the
// workspace file; client-Ack answers the server after a group of them.  A
// file that replaces an existing one is written to a temporary file beside
// it and renamed over it only when the server sends "commit" at close; a
// new file is written in place but removed again unless "commit" comes.
// Content that arrives with a digest is checked at close, and a mismatch
// fails the file loudly instead of committing it.

#pragma once

#include "client/handletable.h"
#include "support/filesys.h"
#include "support/strbuf.h"

class CharSetCvt;
class Client;
class ClientProgressReport;
class Error;
struct ErrorId;
class MD5;
class StrBufDict;

class ClientFile : public LastChance
{
public:
    explicit ClientFile(FileSys *f = nullptr) : file(f) {}
    ~ClientFile() override;

    FileSys *file = nullptr;   // being written (owned)
    FileSys *target = nullptr; // the workspace file a temporary file replaces (owned)
    int isDiff = 0;
    StrBuf clientPath; // diff: the workspace file to compare with
    StrBuf diffFlags;
    StrBuf linkText;     // a symbolic link's text as written so far
    StrBuf serverDigest; // what the content must digest to, when checked
    MD5 *digest = nullptr;
    // The received blocks go into the digest here rather than through the
    // file, whose classes change text on its way to disk.
    int digestBlocks = 0;
    // client-OpenMatch: what the match services share (clientmatch.h), owned.
    StrBufDict *matchState = nullptr;
    ClientProgressReport *progress = nullptr;
    // The bytes written so far, held to the user's received-file limit.
    int64_t received = 0;
};

// A received file that passed the user's limit (ClientUser::
// SetReceivedFileLimit): "%clientFile%" and "%limit%" in bytes.
extern const ErrorId ClientReceivedFileTooLarge;

// Deletes the received files still open when a command ends: its
// connection dropped, or the server released it, before their close.  None
// was committed, so each goes with its temporary name or, for a new file
// written in place, from the target's name.  Their table entries stay.
void ClientDiscardUnclosedFiles(Client *client);

// The local file for the "path" variable (file-name dictionary), typed by
// "type" and "utf8bom"; none (with the reason reported or in e) when it
// cannot be made or may not be written.
FileSys *ClientFileFromVars(Client *client, Error *e);
FileSys *ClientFileFromNamedVars(Client *client, const char *pathVar, const char *typeVar,
                                 Error *e);

// A file object for a local path, in the content charset of the message,
// checked against the permitted paths.  Failures are reported (counted and
// handed to the user) and give none.
FileSys *ClientCreateLocalFile(Client *client, const StrPtr &path, FileSysType type,
                               const StrPtr *utf8bom, Error *e);

// True when the file may be written; otherwise false with "File
// %clientFile% is not inside permitted filesystem path %clientPath%" in e.
bool ClientCheckPermittedPath(Client *client, const StrPtr &path, Error *e);

// The converter between the content charset and UTF-8: direction 0 from
// the content charset, 1 to it; none otherwise or when no translation
// applies.  Owned by the connection's pool.
CharSetCvt *ClientContentConverter(Client *client, int direction);
