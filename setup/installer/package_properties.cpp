// The package property queue and the start-of-run marking (see package_properties.h).
#include "installer/package_properties.h"

#include "script/script_block.h"
#include "script/secrets.h"
#include "state/variables.h"

#include <algorithm>

namespace kst {

std::vector<std::string> PendingPackageNames;
std::vector<std::string> PendingPackageValues;
std::set<std::string> SecretPackageProperties;
std::vector<PackageRename> ShortcutRenames;
std::vector<PackageRename> ProgIdRenames;
bool NewInstancePending = false;
bool ComponentIdsRenewed = false;
std::string InstancePackagePath;

void SetMsiProperty(std::string_view name, std::string_view value) {
    PendingPackageNames.emplace_back(name);
    PendingPackageValues.push_back(CrLfToNewline(value));
}

void SetPackageProperty(std::string_view name, std::string_view value) {
    SetMsiProperty(name, value);
}

void HandOverPackageProperty(std::string_view name, std::string_view value, bool secret) {
    SetPackageProperty(name, value);
    RecordProperty(name);
    RecordProperty(value);
    if (secret) SecretPackageProperties.emplace(name);
}

void ResetPackageRunValues() {
    PendingPackageNames.clear();
    PendingPackageValues.clear();
    SecretPackageProperties.clear();
    ShortcutRenames.clear();
    ProgIdRenames.clear();
    NewInstancePending = false;
    ComponentIdsRenewed = false;
    InstancePackagePath.clear();
}

void MarkPackageStatements(int count) {
    for (int i = 0; i < count; ++i) {
        const std::string id = StatementPackageId(i, /*startOfRunSweep=*/true);
        if (!id.empty()) HandOverPackageProperty("A" + id, "FALSE");
    }
}

std::vector<std::string> MaskedRecordedProperties(const std::vector<std::string>& hidden,
                                                  bool leaveOut) {
    const auto secret = [&](const std::string& name) {
        return SecretPackageProperties.count(name) ||
               std::find(hidden.begin(), hidden.end(), name) != hidden.end();
    };
    std::vector<std::string> out;
    for (size_t i = 0; i < RecordedProperties.size(); i += 2) {
        const std::string& name = RecordedProperties[i];
        const bool masked = secret(name);
        if (masked && leaveOut) continue;
        out.push_back(name);
        if (i + 1 < RecordedProperties.size())
            out.push_back(masked ? std::string(kMaskedValue) : RecordedProperties[i + 1]);
    }
    return out;
}

} // namespace kst
