// The pending file operations of the machine. See pending_renames.h.
#include "machine/pending_renames.h"

#include "registry/registry.h"

namespace bvs::machine {
namespace {

// The NT object-name prefix that every stored path carries; withoutPrefix strips exactly its four
// characters.
constexpr std::string_view kObjectPrefix = "\\??\\";

// Reads the whole multi-string, adds the source and target as one more pair at its end, and writes
// the whole list back, so earlier pairs keep their order. A value of another type is not kept,
// because the list then starts empty. Throws std::runtime_error when the write fails.
void append(std::string source, std::string target) {
    reg::Registry registry;
    std::vector<std::string> ops;
    if (auto v = registry.get(reg::Root::HKLM, kPendingRenameKey, kPendingRenameValue);
        v && v->type == reg::Type::MultiSz)
        ops = v->strings;
    ops.push_back(std::move(source));
    ops.push_back(std::move(target));
    const long rc = registry.setValue(reg::Root::HKLM, kPendingRenameKey, kPendingRenameValue,
                                      reg::Value::multi(ops));
    if (rc != reg::ERROR_SUCCESS)
        throw std::runtime_error("cannot record the pending file operation (registry error " +
                                 std::to_string(rc) + ")");
}

std::string withoutPrefix(std::string_view text) {
    // Text without the prefix comes back unchanged.
    if (text.substr(0, kObjectPrefix.size()) == kObjectPrefix) text.remove_prefix(4);
    return std::string(text);
}

} // namespace

void scheduleDeleteAtBoot(std::string_view path) {
    // An empty target is what marks a deletion in the store.
    append(std::string(kObjectPrefix) + std::string(path), "");
}

void scheduleReplaceAtBoot(std::string_view source, std::string_view target) {
    append(std::string(kObjectPrefix) + std::string(source),
           "!" + std::string(kObjectPrefix) + std::string(target));
}

std::vector<PendingRename> pendingRenames() {
    reg::Registry registry;
    std::vector<PendingRename> out;
    const auto v = registry.get(reg::Root::HKLM, kPendingRenameKey, kPendingRenameValue);
    if (!v || v->type != reg::Type::MultiSz) return out;
    for (size_t i = 0; i + 1 < v->strings.size(); i += 2) {
        std::string_view target = v->strings[i + 1];
        PendingRename op;
        op.source = withoutPrefix(v->strings[i]);
        op.replace = !target.empty() && target.front() == '!';
        if (op.replace) target.remove_prefix(1);
        op.target = withoutPrefix(target);
        out.push_back(std::move(op));
    }
    return out;
}

} // namespace bvs::machine
