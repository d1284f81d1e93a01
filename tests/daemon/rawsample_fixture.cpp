// The DNG samples of the daemon tests (see rawsample_fixture.h), written
// by dngwriter.py beside this file.

#include "rawsample_fixture.h"

#include "tools_fixture.h"

namespace DaemonTest
{

// Hands the sample to the script as positional arguments, so their order is a contract with it: a
// default sample goes as path 1200 900 jpeg 600 450 1 0 0. True only when the tool returns 0.
bool makeDng(const QString &path, const DngSample &sample)
{
    const char *preview = sample.preview == DngSample::Preview::Jpeg  ? "jpeg"
                          : sample.preview == DngSample::Preview::Rgb ? "rgb"
                                                                      : "none";
    // An unset claimed is QSize's invalid -1 x -1 and goes as 0 0, so an explicit 0 x 0 cannot be
    // told from none.
    const QSize claimed = sample.claimed.isValid() ? sample.claimed : QSize(0, 0);
    return runTool(python3(),
                   {QStringLiteral(DNG_WRITER), path, QString::number(sample.size.width()),
                    QString::number(sample.size.height()), QString::fromLatin1(preview),
                    QString::number(sample.previewSize.width()),
                    QString::number(sample.previewSize.height()),
                    QString::number(sample.orientation), QString::number(claimed.width()),
                    QString::number(claimed.height())}) == 0;
}

} // namespace DaemonTest
