// Test main of the thumbnail daemon: a QCoreApplication (the daemon never
// runs a GUI application; QImage needs none) for event loops and child
// processes, and the explicit start-up registrations that duvadad's own main
// makes, lower layers first.

#include <gtest/gtest.h>

#include <QCoreApplication>

#include "coreutil/debuglog.h"
#include "coreutil/debuglog_p.h"
#include "coreutil/hooks.h"
#include "coreutil/prefsmanager.h"
#include "daemon/readers/readermodule.h"
#include "daemon/registration.h"
#include "daemon/render/renderworker.h"
#include "obj/registration.h"
#include "op/registration.h"
#include "support/cryptolibrary.h"
#include "tags/registration.h"

// fontconfig's configuration and the font patterns Pango's font map (under
// librsvg) loads once for the process and never gives back, the same bytes
// however many drawings are rendered: a case that draws text here has them.
extern "C" const char *__lsan_default_suppressions()
{
    return "leak:libfontconfig.so\n";
}

int main(int argc, char **argv)
{
    // The engines under test start their render workers from this very
    // executable.
    // The readers' modules of this build tree, as an install has them
    // beside its program.
    Readers::setModuleDirectory(QStringLiteral(QUARNEL_BINARY_DIR "/lib/duvadad/readers"));
    if (RenderWorker::isRequested(argc, argv)) return RenderWorker::run(argc, argv);
    testing::InitGoogleTest(&argc, argv);
    CryptoLibraryStartWithoutExitCleanup();
    // The settings manager the stash of an engine under test reads through.
    Prefs::registerManagerHooks();
    HookRunner hooks;
    QCoreApplication app(argc, argv);
    DebugLog::registerCategories();
    Tags::registerTags();
    Op::registerOp();
    Obj::registerObj();
    registerDaemon();
    const int result = RUN_ALL_TESTS();
    DebugLog::resetForTesting();
    return result;
}
