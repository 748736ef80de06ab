// Opening web pages. See browser.h.
#include "browser/browser.h"

#include "settings/admin_settings.h"

#include <QProcess>
#include <QString>
#include <QStringList>

#include <cstdlib>

namespace bvs::admin {

std::string boardAddress(std::string_view address, std::string_view port) {
    std::string url = "http://" + std::string(address);
    if (leadingNumber(port) != 80) url += ":" + std::string(port);
    return url;
}

std::string browserProgram() {
    const char* chosen = std::getenv("BVS_BROWSER");
    return chosen && *chosen ? chosen : "xdg-open";
}

int launchBrowser(std::string_view address) {
    // The window properties a browser object would take (full screen, bars, position) have no
    // counterpart: the user's browser opens the page as it opens any other.
    const QString page = QString::fromUtf8(address.data(), static_cast<qsizetype>(address.size()));
    return QProcess::startDetached(QString::fromStdString(browserProgram()), {page}) ? 0 : 1;
}

} // namespace bvs::admin
