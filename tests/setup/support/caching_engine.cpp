// A setup engine for tests whose every script run counts as one in which "Apply Changes" cached
// the engine: the end of each run then rewrites the whole product state file, as it does after
// a caching install. Otherwise it is kststub, always on Qt's offscreen platform.
#include "product/product_state.h"
#include "run/statement_families.h"
#include "startup/road.h"
#include "system/process_info.h"

#include <QApplication>

int main(int argc, char** argv) {
    kst::SetProgramArguments(argc, argv);
    static char program[] = "kststub";
    static char platformOption[] = "-platform";
    static char offscreen[] = "offscreen";
    static char* qtArgs[] = {program, platformOption, offscreen, nullptr};
    int qtArgc = 3;
    QApplication app(qtArgc, qtArgs);
    kst::RegisterStatementFamily({{}, [] { kst::EngineCached = true; }});
    return kst::RunStartupRoad();
}
