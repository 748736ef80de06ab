// kststub, the setup engine: its installation script travels appended to this program's own
// file; the package, the support archive and the archive library kst.lib lie beside it. The
// whole run is the start-up road; this entry only prepares Qt and hands over.
#include "startup/road.h"
#include "state/qt_messages.h"
#include "system/process_info.h"

#include <QApplication>

#include <cstdio>
#include <cstdlib>
#include <exception>

int main(int argc, char** argv) {
    kst::SetProgramArguments(argc, argv);
    // Qt's own messages go to the setup log, the first of them while the application starts.
    kst::RouteQtMessages();

    // Qt gets its own short argument list, so that it takes none of the setup's arguments.
    // Without a reachable display the windows live on Qt's offscreen platform: they can be
    // created (the dialogs are loaded also in silent runs) but nobody sees them, and message
    // boxes are answered without a screen. QT_QPA_PLATFORM, when set, decides alone.
    const auto set = [](const char* name) {
        const char* v = std::getenv(name);
        return v && *v;
    };
    static char program[] = "kststub";
    static char platformOption[] = "-platform";
    static char waylandFirst[] = "wayland;xcb;offscreen";
    static char xcbFirst[] = "xcb;offscreen";
    static char offscreen[] = "offscreen";
    static char* qtArgs[] = {program, platformOption, offscreen, nullptr};
    static int qtArgc = 3;
    if (set("QT_QPA_PLATFORM"))
        qtArgc = 1;
    else if (set("WAYLAND_DISPLAY"))
        qtArgs[2] = waylandFirst;
    else if (set("DISPLAY"))
        qtArgs[2] = xcbFirst;
    QApplication app(qtArgc, qtArgs);

    try {
        return kst::RunStartupRoad();
    } catch (const std::exception& ex) {
        // Only the preparation before the road's protected block can get here.
        std::fprintf(stderr, "kststub: %s\n", ex.what());
        return 11;
    }
}
