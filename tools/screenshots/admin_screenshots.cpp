// admin_screenshots: shows the administration program's window with the settings a fresh
// board has, and saves a picture of each tab as it appears on the screen.
//
//   admin_screenshots FOLDER
//
// Run it on a real display (make-screenshots runs it under Xvfb) with BVS_MACHINE naming a
// throwaway machine root: it writes the settings and a program folder there. The pictures are
// taken from the screen itself, so they show what a user sees. Writes FOLDER/admin-<tab>.png;
// exits 0 when done, 1 when a picture could not be taken, 2 on bad arguments.
#include "form/admin_form.h"
#include "machine/machine.h"
#include "registry/registry.h"
#include "shipdb/shipdb.h"

#include <QApplication>
#include <QEventLoop>
#include <QPixmap>
#include <QScreen>
#include <QTabWidget>
#include <QTimer>

#include <filesystem>
#include <iostream>
#include <utility>

namespace fs = std::filesystem;
using namespace bvs;

namespace {

/// Lets the window's events run for `ms` milliseconds.
void pause(int ms) {
    QEventLoop loop;
    QTimer::singleShot(ms, &loop, &QEventLoop::quit);
    loop.exec();
}

} // namespace

int main(int argc, char** argv) {
    if (argc != 2) {
        std::cerr << "usage: admin_screenshots FOLDER\n";
        return 2;
    }
    const fs::path out = argv[1];
    // The settings that tools/layout-board writes on a fresh machine.
    reg::Registry registry;
    for (const auto& [name, value] : {std::pair{"IPaddress", "127.0.0.1"},
                                      {"Port", "8080"},
                                      {"Proxy", "0.0.0.0"},
                                      {"proxyenabled", "0"},
                                      {"Class", "C"},
                                      {"extendedlogging", "1"},
                                      {"refresh", "60"},
                                      {"logusers", "1"},
                                      {"logip", "1"},
                                      {"MilitaryTime", "1"},
                                      {"returnreq", "0"},
                                      {"mainlogo", "DUVuror.gif"},
                                      {"Lastfirst", "1"}})
        registry.setValue(reg::Root::HKLM, "SOFTWARE\\BVS", name, reg::Value::sz(value));
    const fs::path folder = machine::root() / "prog";
    fs::create_directories(folder);
    if (!fs::exists(folder / shipdb::kMainFile))
        shipdb::createMainDatabase(folder / shipdb::kMainFile, shipdb::databasePassword(),
                                   "screenshot");

    QApplication app(argc, argv);
    admin::AdminFrm form(folder);
    form.resize(820, 480);
    form.move(0, 0);
    form.show();
    // The status timer's first tick fills in the service's state.
    pause(1500);
    auto* tabs = form.findChild<QTabWidget*>("SSTab1");
    const char* names[] = {"configuration", "data-utils"};
    for (int i = 0; i < tabs->count() && i < 2; ++i) {
        tabs->setCurrentIndex(i);
        pause(300);
        const QRect area = form.frameGeometry();
        const QPixmap shot = QGuiApplication::primaryScreen()->grabWindow(
            0, area.x(), area.y(), area.width(), area.height());
        const fs::path file = out / ("admin-" + std::string(names[i]) + ".png");
        if (shot.isNull() || !shot.save(QString::fromStdString(file.string()))) {
            std::cerr << "admin_screenshots: could not write " << file.string() << "\n";
            return 1;
        }
        std::cout << file.string() << "\n";
    }
    return 0;
}
