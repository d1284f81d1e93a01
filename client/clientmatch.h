// Finding the workspace file that matches a depot file.
//
// client-OpenMatch receives a depot revision into a temporary file (the
// receive services of clientfile.cpp do the transfer) together with a list
// of candidate workspace files; client-CloseMatch diffs the received file
// against every candidate and keeps the one that shares the most lines;
// client-AckMatch sends the result and ends the handle.  What the three
// share lives in the match state of the received file's ClientFile.
// client-ExactMatch, on its own, looks for the candidate whose MD5 equals a
// given digest.  Both services are declared with the others in
// clientservice.h.

#pragma once

#include "support/filesys.h"

class Client;
class ClientFile;
class Error;

// Called by client-OpenFile for client-OpenMatch, once the temporary file
// is made: copies "fromFile" and "key" (required: when either is missing
// nothing is made and the fatal error stays in e), "diffFlags" and the
// candidate pairs "index" i / "toFile" i into a new match state.
void ClientOpenMatch(Client *client, ClientFile *cf, Error *e);

// Called by client-CloseFile for client-CloseMatch once the received file
// is closed: scores every candidate by the number of lines it shares with
// the received file and records the best in the match state ("index",
// "toFile", "lower" the score, "upper" one past the furthest common line);
// nothing is recorded when no candidate shares a line.
void ClientCloseMatch(Client *client, ClientFile *cf, Error *e);

// A local file takes part in a match or a reconcile only when it exists as
// a file or a symbolic link (state from FileSys::Stat; a directory does
// not count) and its kind on disk agrees with the type: a link for a link
// type, a plain file otherwise.  So a link in place of a plain file is
// never followed.
bool ClientExistsAsFileOrLink(int state);
bool ClientKindOnDiskAgrees(FileSysType type, int state);
