// A private scratch directory for a test, with every settings source of the
// client pointed into it (registry stores, home, working directory), and
// the process variables it changed put back afterwards.

#pragma once

#include <string>
#include <vector>

namespace testenv
{

class ScratchEnvironment
{
public:
    // Makes <temp>/<prefix>-XXXXXX with home/ and work/ in it and points the
    // registry stores, HOME and PWD there; false when the directory cannot
    // be made.
    bool Make(const char *prefix);
    // Puts every variable back, the last changed first, and removes the
    // directory.
    void Restore();

    // Sets (null: removes) a process variable until Restore.
    void Set(const char *name, const char *value);
    // Dir() + "/" + relative.
    std::string PathOf(const std::string &relative) const;
    // Writes a file (creating directories) with exactly these bytes.
    void WriteFile(const std::string &relative, const std::string &bytes) const;

    const std::string &Dir() const { return dir; }

private:
    struct Saved
    {
        std::string name;
        bool present;
        std::string value;
    };
    std::vector<Saved> saved;
    std::string dir;
};

} // namespace testenv
