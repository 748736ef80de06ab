// The package property queue and the start-of-run marking (see package_properties.h).
#include "installer/package_properties.h"

#include "script/script_block.h"
#include "script/secrets.h"
#include "state/variables.h"
#include "text/text_helpers.h"

#include "machine/machine.h"

#include <algorithm>

namespace kst {

std::vector<std::string> PendingPackageNames;
// These are parallel vectors: entry i of the names pairs with entry i of the values, and
// SetMsiProperty appends to both together, so they stay the same size.
std::vector<std::string> PendingPackageValues;
std::set<std::string> SecretPackageProperties;
std::vector<PackageRename> ShortcutRenames;
std::vector<PackageRename> ProgIdRenames;
bool NewInstancePending = false;
bool ComponentIdsRenewed = false;
std::string InstancePackagePath;

void SetMsiProperty(std::string_view name, std::string_view value) {
    PendingPackageNames.emplace_back(name);
    // Duplicate names are kept as separate entries, and the last one wins when the queue is
    // written.
    PendingPackageValues.push_back(CrLfToNewline(value));
}

void SetPackageProperty(std::string_view name, std::string_view value) {
    SetMsiProperty(name, value);
}

void HandOverPackageProperty(std::string_view name, std::string_view value, bool secret) {
    SetPackageProperty(name, value);
    RecordProperty(name);
    // The name and the value are recorded as two successive lines, which is the pairing that
    // MaskedRecordedProperties reads in steps of two.
    RecordProperty(value);
    if (secret) SecretPackageProperties.emplace(name);
}

// RecordedProperties is not cleared here.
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
        // Indexes with an empty id are skipped. Example: id "12" queues and records "A12" =
        // "FALSE".
        if (!id.empty()) HandOverPackageProperty("A" + id, "FALSE");
    }
}

namespace {

/// How a fault names a folder property: a statement's folder by the statement and the property.
std::string folderName(const std::string& property) {
    const ScriptTables& script = EngineScript();
    if (property.size() > 3 && property.front() == 'P' &&
        property.compare(property.size() - 2, 2, "_1") == 0) {
        // Example "P12_1": it is longer than 3, starts with 'P' and ends with "_1", so id is "12".
        // The comparison ignores case, and the first matching statement names the folder; any
        // other property comes back unchanged.
        const std::string id = property.substr(1, property.size() - 3);
        for (int i = 0; i < script.StatementNames.Count(); ++i)
            if (upperCase(StatementPackageId(i, /*startOfRunSweep=*/true)) == upperCase(id))
                return "the folder of \"" + script.StatementNames.At(i) + "\" (" + property + ")";
    }
    return property;
}

} // namespace

std::string QueuedFolderFault(const std::vector<std::string>& folderProperties) {
    std::vector<size_t> last; // per queued folder property, the position of its last value
    for (size_t i = 0; i < PendingPackageNames.size(); ++i) {
        const std::string& name = PendingPackageNames[i];
        if (std::find(folderProperties.begin(), folderProperties.end(), name) ==
            folderProperties.end())
            continue;
        const auto earlier = std::find_if(
            last.begin(), last.end(), [&](size_t at) { return PendingPackageNames[at] == name; });
        if (earlier == last.end())
            last.push_back(i);
        else
            *earlier = i;
    }
    for (const size_t at : last) {
        const std::string value = NewlineToCrLf(PendingPackageValues[at]);
        // The first folder whose CRLF-restored value has a fault ends the search; the later
        // folders are not checked.
        if (const std::string why = bvs::machine::fullPathFault(value); !why.empty())
            return folderName(PendingPackageNames[at]) + " is \"" + value + "\": " + why;
    }
    return {};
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
        // A trailing name with no value line is output alone. A masked name keeps its line, with
        // kMaskedValue in place of its value, unless leaveOut drops both lines.
        if (i + 1 < RecordedProperties.size())
            out.push_back(masked ? std::string(kMaskedValue) : RecordedProperties[i + 1]);
    }
    return out;
}

} // namespace kst
