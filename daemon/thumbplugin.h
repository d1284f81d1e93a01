// External conversion: renders a preview of a format the framework's image
// readers don't know by running the converter program a configured
// ThumbConversion names. The input path and an output path inside the
// folder "zvthumbs" beside the input replace "$FILEIN" and "$FILEOUT" in the
// conversion's arguments; the program runs without a shell, each argument
// passed as one. The caller reads outputFile() as an image afterwards; test
// mode (duvadad -test) runs the same conversion and prints what happened.

#pragma once

#include <QList>
#include <QString>

#include <memory>

class ThumbConversion;

class ThumbPlugin
{
public:
    // How long convert waits for the program to start and then to end.
    static constexpr int defaultWaitMs = 30000;

    // conversions in configuration order, the first match winning; with
    // testOutput the command, the program's output and the result are
    // printed on standard output.
    ThumbPlugin(const QList<ThumbConversion> &conversions, bool testOutput);
    ~ThumbPlugin();
    ThumbPlugin(const ThumbPlugin &) = delete;
    ThumbPlugin &operator=(const ThumbPlugin &) = delete;

    // Runs the conversion whose extensions hold the input's suffix (compared
    // upper-cased). True when the program started, ended within the waits
    // and exited with code 0. False when nothing matches, the output folder
    // can't be made, or the program fails to start, is still running after
    // the waits (it is then killed) or fails; the output file is then
    // removed.
    bool convert(const QString &inputPath);

    // The output path the last conversion told its program to write.
    QString outputFile() const;

    // Replaces the two waits of convert (milliseconds each); tests shorten
    // them.
    void setWaitLimits(int startMs, int finishMs);

private:
    struct Private;
    std::unique_ptr<Private> d;
};
