// Helpers of the file change services (client-DeleteFile, client-ChmodFile,
// client-MoveFile, clientchangeservice.cpp) that the check services share.
//
// The services themselves are declared with the others in clientservice.h.
// Every path they touch has passed the permitted-path check of the receive
// services; on top of it, a path whose directories below the client root
// include a symbolic link is refused, so a change never lands outside the
// root through a linked folder.

#pragma once

#include <cstdint>

#include "support/strbuf.h"

class Client;
class Error;

// The number of entries of the directory at the path; 0 when it is not a
// directory (a link to one counts as none).
int CountDirectoryEntries(const StrPtr &path, Error *e);

// The alternative-sync agent's answer to a file check: true when it
// answered "same", "missing" or "virtual" (the reply has then been sent to
// confirm with the type text) or its lookup failed (e set).
bool AltSyncCheckFile(Client *client, const StrPtr *confirm, const char *type, Error *e);

// True when no directory on the path between the client root and the
// final component is a symbolic link.  Otherwise false with the permitted
// path refusal in e.
bool ClientCheckNoLinkedDirectory(Client *client, const StrPtr &path, Error *e);
