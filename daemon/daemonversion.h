// daemonVersion: the package's version and the commit it was built from,
// "0.1.0 (e4d7878)": the version of the build (CMake's project version, the
// .deb's too) and the short name of the commit, "unknown" for a tree
// outside git. --version and the status file name it.

#pragma once

#include <QString>

QString daemonVersion();
