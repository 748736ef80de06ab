// The system's texts for the installer's status codes. See status.h.
#include "msi/status.h"

namespace bvs::msi {

// Maps installer status codes to fixed English message texts through one switch, with one case for
// each code that status.h declares. The texts are literals, so no message table is consulted at
// run time and the result is the same on every system. Any code without a case, including numbers
// outside the enum, gives an empty string. Callers can therefore pair any status they return with
// its text, or learn that none exists, through this single call.
std::string statusText(unsigned code) {
    switch (code) {
    case ERROR_SUCCESS:
        return "The operation completed successfully.";
    case ERROR_INVALID_HANDLE:
        return "The handle is invalid.";
    case ERROR_INVALID_PARAMETER:
        return "The parameter is incorrect.";
    case ERROR_OPEN_FAILED:
        return "The system cannot open the device or file specified.";
    case ERROR_NO_MORE_ITEMS:
        return "No more data is available.";
    // 1602 reports that the user cancelled, kept apart from 1603, which reports a fatal failure of
    // the installation itself.
    case ERROR_INSTALL_USEREXIT:
        return "User cancelled installation.";
    case ERROR_INSTALL_FAILURE:
        return "Fatal error during installation.";
    case ERROR_UNKNOWN_PRODUCT:
        return "This action is only valid for products that are currently installed.";
    case ERROR_UNKNOWN_PROPERTY:
        return "Unknown property.";
    case ERROR_INVALID_HANDLE_STATE:
        return "Handle is in an invalid state.";
    case ERROR_BAD_QUERY_SYNTAX:
        return "SQL query syntax invalid or unsupported.";
    case ERROR_INSTALL_ALREADY_RUNNING:
        return "Another installation is already in progress. Complete that installation "
               "before proceeding with this install.";
    // 1619 is for a package that cannot be opened at all and 1620 for one that is not a valid
    // package; their texts differ only in the advice to check that the package exists and can be
    // accessed.
    case ERROR_INSTALL_PACKAGE_OPEN_FAILED:
        return "This installation package could not be opened. Verify that the package exists "
               "and that you can access it, or contact the application vendor to verify that "
               "this is a valid Windows Installer package.";
    case ERROR_INSTALL_PACKAGE_INVALID:
        return "This installation package could not be opened. Contact the application vendor "
               "to verify that this is a valid Windows Installer package.";
    case ERROR_FUNCTION_FAILED:
        return "Function failed during execution.";
    // 1635 and 1636 make the same split for update packages, with the same two kinds of advice.
    case ERROR_PATCH_PACKAGE_OPEN_FAILED:
        return "This update package could not be opened. Verify that the update package exists "
               "and that you can access it, or contact the application vendor to verify that "
               "this is a valid Windows Installer update package.";
    case ERROR_PATCH_PACKAGE_INVALID:
        return "This update package could not be opened. Contact the application vendor to "
               "verify that this is a valid Windows Installer update package.";
    case ERROR_PRODUCT_VERSION:
        return "Another version of this product is already installed. Installation of this "
               "version cannot continue. To configure or remove the existing version of this "
               "product, use Add/Remove Programs on the Control Panel.";
    case ERROR_INVALID_COMMAND_LINE:
        return "Invalid command line argument. Consult the Windows Installer SDK for detailed "
               "command line help.";
    case ERROR_PATCH_TARGET_NOT_FOUND:
        return "The upgrade cannot be installed by the Windows Installer service because the "
               "program to be upgraded may be missing, or the upgrade may update a different "
               "version of the program. Verify that the program to be upgraded exists on your "
               "computer and that you have the correct upgrade.";
    // 3010 is a success code, yet its text, unlike that of 0, says that the changes wait for a
    // reboot.
    case ERROR_SUCCESS_REBOOT_REQUIRED:
        return "The requested operation is successful. Changes will not be effective until the "
               "system is rebooted.";
    default:
        return {};
    }
}

} // namespace bvs::msi
