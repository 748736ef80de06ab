// Reading and writing the settings' values. See registry_values.h.
#include "settings/registry_values.h"

#include "registry/registry.h"

namespace bvs::admin {

// Both an exception from the registry object and a non-success status become RegistryWriteError,
// so callers catch one type.
void writeRegValue(std::string_view name, std::string_view text) {
    long status = 0;
    try {
        reg::Registry registry;
        status = registry.setValue(reg::Root::HKLM, kSettingsKey, name, reg::Value::sz(text));
    } catch (const std::exception& e) {
        throw RegistryWriteError(e.what());
    }
    // Checked outside the try so that this error is not caught and wrapped a second time.
    if (status != reg::ERROR_SUCCESS)
        throw RegistryWriteError("registry: the value could not be written (error " +
                                 std::to_string(status) + ")");
}

std::string readRegValue(std::string_view name) {
    try {
        reg::Registry registry;
        // A missing value becomes empty text through value_or; only an exception means the
        // registry could not be read.
        return registry.getText(reg::Root::HKLM, kSettingsKey, name).value_or("");
    } catch (const std::exception& e) {
        throw RegistryReadError(e.what());
    }
}

} // namespace bvs::admin
