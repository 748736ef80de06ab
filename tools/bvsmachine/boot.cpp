// A played restart of the machine (see boot.h).
#include "boot.h"

#include "machine/machine.h"
#include "machine/pending_renames.h"
#include "process/command_line.h"
#include "process/spawn.h"
#include "registry/registry.h"
#include "services/services.h"

#include <filesystem>

namespace bvsmachine {
namespace {

namespace fs = std::filesystem;
using bvs::reg::Root;

constexpr const char* kRunKey = "SOFTWARE\\Microsoft\\Windows\\CurrentVersion\\Run";
constexpr const char* kRunOnceKey = "SOFTWARE\\Microsoft\\Windows\\CurrentVersion\\RunOnce";

// Each operation's paths are mapped onto the host first; one that leaves the emulated drive is
// reported and skipped. An empty target means the source is deleted, not renamed.
void carryOutPendingRenames(std::ostream& out) {
    const auto pending = bvs::machine::pendingRenames();
    for (const auto& op : pending) {
        std::error_code ec;
        fs::path source, target;
        try {
            source = bvs::machine::toHost(op.source);
            target = bvs::machine::toHost(op.target);
        } catch (const bvs::machine::PathOutsideDrive& e) {
            out << "not carried out " << op.source << ": " << e.what() << "\n";
            continue;
        }
        if (op.target.empty()) {
            fs::remove(source, ec);
            out << "deleted " << op.source << (ec ? " (failed: " + ec.message() + ")" : "") << "\n";
            continue;
        }
        // Without the replace flag, an existing target leaves the source where it is and only
        // reports it.
        if (!op.replace && fs::exists(target, ec)) {
            out << "not renamed " << op.source << ": " << op.target << " exists\n";
            continue;
        }
        fs::rename(source, target, ec);
        out << "renamed " << op.source << " to " << op.target
            << (ec ? " (failed: " + ec.message() + ")" : "") << "\n";
    }
    // The whole pending value goes once the list was non-empty, so failed or skipped operations
    // are dropped too and not retried at the next boot.
    if (!pending.empty())
        bvs::reg::Registry().deleteValue(Root::HKLM, bvs::machine::kPendingRenameKey,
                                         bvs::machine::kPendingRenameValue);
}

// Runs one command line of a Run key and waits for it; false when it could not start.
bool runEntry(const std::string& command, std::ostream& out) {
    // An entry whose program part comes out empty counts as one that could not start.
    const auto line = bvs::process::splitProgramLine(command);
    if (line.program.empty()) return false;
    bvs::process::SpawnOptions options;
    options.arguments = line.arguments;
    fs::path program;
    try {
        program = bvs::machine::toHost(line.program);
    } catch (const bvs::machine::PathOutsideDrive& e) {
        out << "could not start " << command << ": " << e.what() << "\n";
        return false;
    }
    bvs::process::Child child = bvs::process::spawn(program, options);
    // A child with pid 0 is taken as a failed start.
    if (child.pid() == 0) {
        out << "could not start " << command << "\n";
        return false;
    }
    // Waiting here makes the entries run one after another, in enumeration order.
    out << "ran " << command << ": exit code " << child.wait() << "\n";
    return true;
}

// Returns how many entries could not start; a key that cannot be enumerated contributes 0.
int runKey(Root root, const char* key, bool once, std::ostream& out) {
    bvs::reg::Registry registry;
    std::vector<bvs::reg::Value> values;
    if (registry.enumValues(root, key, values) != bvs::reg::ERROR_SUCCESS) return 0;
    int failures = 0;
    for (const auto& v : values) {
        // Only string values are commands; other types are skipped and not counted as failures.
        if (v.type != bvs::reg::Type::Sz && v.type != bvs::reg::Type::ExpandSz) continue;
        // A RunOnce value is removed before its command runs, so it is gone even when the run
        // fails or does not start.
        if (once) registry.deleteValue(root, key, v.name);
        if (!runEntry(v.text, out)) ++failures;
    }
    return failures;
}

} // namespace

int boot(std::ostream& out) {
    carryOutPendingRenames(out);
    bvs::svc::writeEventLog("EventLog", bvs::svc::EventInformation, 6005,
                            "The Event log service was started.");
    int failures = 0;
    // The order is HKLM RunOnce, HKLM Run, HKCU RunOnce, HKCU Run; failures from all four are
    // summed.
    for (Root root : {Root::HKLM, Root::HKCU}) {
        failures += runKey(root, kRunOnceKey, true, out);
        failures += runKey(root, kRunKey, false, out);
    }
    return failures;
}

} // namespace bvsmachine
