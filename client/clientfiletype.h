// The server's file type codes and digest type names.
//
// The server names a file's type with a code of up to three base-36 digits:
// kind, line ending, uncompress.  DecodeFileType turns it into the type word
// FileSys::Create understands; every service that makes a local file for a
// server path goes through it.  DecodeDigestType turns the name of a digest
// ("md5", "GitText", ...) into the digest kind of FileSys::Digest.

#pragma once

#include "support/filesys.h"

class Error;
class StrPtr;

// The type word for a type code (none gives text).  A code longer than
// three characters, a line-ending digit above 4 or an uncompress digit
// above 1 sets a fatal error in e; the word is still decoded as far as it
// goes, and the caller decides (by protocol level) whether the error
// stands.
FileSysType DecodeFileType(const StrPtr *code, Error *e);

// The digest kind of a digest type name (client case rule), 0 when unknown.
int DecodeDigestType(const StrPtr &name);
