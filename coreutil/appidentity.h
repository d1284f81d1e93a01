// The identity of the running tool: its application name, the build and
// program identities sent to the server, the tool kind, and the per-user
// settings directory chosen by that kind. Set once at start-up, read
// afterwards without locks.

#pragma once

#include <QString>

void setApplicationInfo(const QString &name);
QString applicationName();

// "<platform>/<release>/<change>".
QString buildIdentity();
// "<application name>/<build identity>".
QString programIdentity();

// -1 until set; the daemon is kind 4.
void setToolKind(int kind);
int toolKind();

// Local path comparisons consult it; nothing sets it, so they ignore case.
bool pathsCaseSensitive();
// Read only by the pending-change form; never set.
bool pendingChangeSwitch();

// The settings directory name of a tool kind (".duvadad" for the daemon,
// ".zvqt" for kinds without a row of their own).
QString settingsDirectoryName(int kind);

// The folder settings directories lie in: the user's home directory, where
// each tool keeps its own dot-directory ("~/.duvadad").
QString settingsBaseDirectory();

// Chooses the directory for the tool kind within the base directory,
// creates it (owner-only) with its missing parents and stores it in the
// settings store. A failure is not reported: later saves fail instead.
void setUpSettingsDirectory();
QString settingsDirectory();
