// The client environment of the test process pointed into a scratch folder
// (home, registry, tickets, trust, no environment file, none of the user's
// connection variables), for tests that run the engine in process; every
// variable is put back when it goes.

#pragma once

#include <QByteArray>
#include <QString>
#include <QTemporaryDir>

#include <string>
#include <utility>
#include <vector>

namespace DaemonTest
{

class ScratchEnvironment
{
public:
    ScratchEnvironment();
    ~ScratchEnvironment();

    ScratchEnvironment(const ScratchEnvironment &) = delete;
    ScratchEnvironment &operator=(const ScratchEnvironment &) = delete;

private:
    void set(const char *name, const QString &value);

    QTemporaryDir folder;
    std::vector<std::pair<std::string, QByteArray>> saved; // null: was unset
};

} // namespace DaemonTest
