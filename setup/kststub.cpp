// kststub, the setup engine: its installation script travels appended to this program's own
// file; the package, the support archive and the archive library kst.lib lie beside it. The
// whole run is the start-up road; this entry only prepares Qt and hands over.
#include "StartupRoad.h"
#include "uUnicodeFiles.h"

#include <QApplication>

#include <cstdlib>
#include <memory>

int main(int argc, char** argv) {
    kst::SetProgramArguments(argc, argv);

    // Qt gets its own short argument list, so that it takes none of the setup's arguments.
    // Without a display the windows live on Qt's offscreen platform: they can be created (the
    // dialogs are loaded also in silent runs) but nobody sees them, and message boxes are
    // answered without a screen.
    const auto set = [](const char* name) {
        const char* v = std::getenv(name);
        return v && *v;
    };
    const bool display = set("QT_QPA_PLATFORM") || set("DISPLAY") || set("WAYLAND_DISPLAY");
    static char program[] = "kststub";
    static char platformOption[] = "-platform";
    static char offscreen[] = "offscreen";
    static char* qtArgs[] = {program, platformOption, offscreen, nullptr};
    static int qtArgc = display ? 1 : 3;
    QApplication app(qtArgc, qtArgs);

    return kst::RunStartupRoad();
}
