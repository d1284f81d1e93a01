// ISConverter: the daemon's engine, which follows the submitted changes
// through the workspace counter and stores a thumbnail for every image file
// revision that lacks one. main builds it from the configuration, hands it
// the command-line values and starts it; its start checks the connection.
//
// Only the part main needs stands so far: construction, the plain setters
// and a start that refuses to run. The polling engine (the stash and its
// connection check, the counter and change list, the per-file pipeline and
// the prompt answers) comes here in its own change; until then start()
// never claims a working connection.

#pragma once

#include <QObject>
#include <QString>

#include "daemon/thumbconversion.h"
#include "op/configuration.h"

class ISConverter : public QObject
{
    Q_OBJECT

public:
    ISConverter(const Op::Configuration &configuration, int nativeWidth, int nativeHeight,
                int maxFileSize, const ThumbConversionList &conversions, QObject *parent = nullptr);
    ~ISConverter() override;

    void setVerbose(bool verbose) { m_verbose = verbose; }
    void setDeleteMode(bool deleteMode) { m_deleteMode = deleteMode; }
    void setForce(bool force) { m_force = force; }
    void setCurrentChange(unsigned change) { m_currentChange = change; }
    // CommandLine::headChange for the newest change at the first poll.
    void setEndChange(int change) { m_endChange = change; }

    // True when the daemon is running, false when it cannot start (main
    // then ends with -1). pollInterval is in seconds.
    bool start(int pollInterval);

    // The daemon's message routine: the log at level 0 and, when verbose,
    // standard output.
    void report(const QString &text);

private:
    Op::Configuration m_configuration;
    int m_nativeWidth;
    int m_nativeHeight;
    int m_maxFileSize;
    ThumbConversionList m_conversions;
    bool m_verbose = false;
    bool m_deleteMode = false;
    bool m_force = false;
    unsigned m_currentChange = 0;
    int m_endChange = 0;
};
