// The plug-in "(Un)Install MSI Setup" (MSISetupExec.dll): runs an installed product's cached
// package with a property command line through the package engine, which is how an upgrade
// removes the version before it.
//
// Parameters: the command line (for instance REMOVE=ALL), the product code, result variable.
// The result is SUCCESS (also when the product is not installed: there is nothing to remove),
// REBOOT when a file in use is replaced at the next restart, else ERROR with UNINSTALL_ERROR
// holding the package engine's text.
#include "plugin_support.h"

#include "msi/installer.h"
#include "msi/status.h"

namespace {

using bvs::plugins::field;
using bvs::plugins::Variables;

void uninstallMsiSetup(Variables& vars, const std::vector<std::string>& fields, KstPluginProgress) {
    const std::string commandLine = field(fields, 0), code = field(fields, 1);
    const std::string result = field(fields, 2);
    vars.set("UNINSTALL_ERROR", "");
    if (bvs::msi::MsiQueryProductState(code) < 0) {
        vars.set(result, "SUCCESS");
        return;
    }
    std::string package;
    unsigned status = bvs::msi::MsiGetProductInfo(code, "LocalPackage", package);
    if (status == 0) status = bvs::msi::MsiInstallProduct(package, commandLine);
    if (status == 0) {
        vars.set(result, "SUCCESS");
    } else if (status == 3010 || status == 1641) {
        vars.set(result, "REBOOT");
    } else {
        vars.set(result, "ERROR");
        vars.set("UNINSTALL_ERROR", bvs::msi::statusText(status));
    }
}

} // namespace

BVS_PLUGIN_ENTRY(uninstallMsiSetup)
