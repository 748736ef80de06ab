// BVSAdmin: the administration program of the board's server. Its one window, AdminFrm, works
// on the server in the program's own folder (the folder that holds this program).
#include "form/admin_form.h"

#include <QApplication>

int main(int argc, char** argv) {
    QApplication app(argc, argv);
    QApplication::setApplicationName("BVSAdmin");
    bvs::admin::AdminFrm form(QApplication::applicationDirPath().toStdString());
    form.show();
    return QApplication::exec();
}
