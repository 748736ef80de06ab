// Status codes of the installer and package functions, with the system's message texts for
// them (what Windows' message table gives for the code).
#pragma once

#include <string>

namespace bvs::msi {

enum : unsigned {
    ERROR_SUCCESS = 0,
    ERROR_INVALID_HANDLE = 6,
    ERROR_INVALID_PARAMETER = 87,
    ERROR_OPEN_FAILED = 110,
    ERROR_NO_MORE_ITEMS = 259,
    ERROR_INSTALL_USEREXIT = 1602,
    ERROR_INSTALL_FAILURE = 1603,
    ERROR_UNKNOWN_PRODUCT = 1605,
    ERROR_UNKNOWN_PROPERTY = 1608,
    ERROR_INVALID_HANDLE_STATE = 1609,
    ERROR_BAD_QUERY_SYNTAX = 1615,
    ERROR_INSTALL_ALREADY_RUNNING = 1618,
    ERROR_INSTALL_PACKAGE_OPEN_FAILED = 1619,
    ERROR_INSTALL_PACKAGE_INVALID = 1620,
    ERROR_FUNCTION_FAILED = 1627,
    ERROR_PATCH_PACKAGE_OPEN_FAILED = 1635,
    ERROR_PATCH_PACKAGE_INVALID = 1636,
    ERROR_PRODUCT_VERSION = 1638,
    ERROR_INVALID_COMMAND_LINE = 1639,
    ERROR_PATCH_TARGET_NOT_FOUND = 1642,
    ERROR_SUCCESS_REBOOT_REQUIRED = 3010,
};

/// The system's text for a status code ("" for a code it has no text for).
std::string statusText(unsigned code);

} // namespace bvs::msi
