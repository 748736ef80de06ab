// The machine's persistent shares in the registry (see shares.h).
#include "security/shares.h"

#include "machine/machine.h"
#include "registry/registry.h"
#include "text/ascii.h"

#include <algorithm>
#include <filesystem>

namespace bvs::security {
namespace {

std::string field(const std::vector<std::string>& fields, std::string_view name) {
    // The first field starting with "name=", compared without regard to case, wins. A missing
    // field and an empty value both give an empty string; the size check skips a bare "Path" that
    // has no '='.
    for (const auto& f : fields)
        if (f.size() > name.size() && f[name.size()] == '=' &&
            text::iequals(std::string_view(f).substr(0, name.size()), name))
            return f.substr(name.size() + 1);
    return {};
}

std::uint32_t numberField(const std::vector<std::string>& fields, std::string_view name,
                          std::uint32_t fallback) {
    try {
        // stoul throws on an empty or non-numeric text and on overflow, so "MaxUses=abc" or a
        // missing field yields the fallback.
        return static_cast<std::uint32_t>(std::stoul(field(fields, name)));
    } catch (const std::exception&) {
        return fallback;
    }
}

} // namespace

bool createShare(const Share& share) {
    if (share.name.empty() || share.name.find('\\') != std::string::npos) return false;
    try {
        std::error_code ec;
        // toHost throws for a path the mapping refuses, which is caught below as a failure.
        if (share.path.empty() || !std::filesystem::is_directory(machine::toHost(share.path), ec))
            return false;
    } catch (const machine::PathOutsideDrive&) {
        return false; // a path that names no folder of the machine
    }
    reg::Registry r;
    // The fields go in a fixed order with CSCFlags and Type always 0, matching the layout that
    // shares.h describes.
    const std::vector<std::string> fields = {
        "CSCFlags=0",
        "MaxUses=" + std::to_string(share.maxUses),
        "Path=" + share.path,
        "Permissions=" + std::to_string(share.permissions),
        "Remark=" + share.remark,
        "Type=0",
    };
    // setValue overwrites a value of the same name, which is how an existing share is replaced.
    return r.setValue(reg::Root::HKLM, kSharesKey, share.name, reg::Value::multi(fields)) ==
           reg::ERROR_SUCCESS;
}

bool deleteShare(std::string_view name) {
    if (name.empty()) return false;
    reg::Registry r;
    if (r.deleteValue(reg::Root::HKLM, kSharesKey, name) != reg::ERROR_SUCCESS) return false;
    // The result is ignored, so a share that never had a descriptor recorded still counts as
    // removed.
    r.deleteValue(reg::Root::HKLM, std::string(kSharesKey) + "\\Security", name);
    return true;
}

std::vector<Share> listShares() {
    reg::Registry r;
    std::vector<reg::Value> values;
    std::vector<Share> shares;
    if (r.enumValues(reg::Root::HKLM, kSharesKey, values) != reg::ERROR_SUCCESS) return shares;
    for (const auto& v : values) {
        // Only named MULTI_SZ values are shares, the same test that shareExists applies.
        if (v.type != reg::Type::MultiSz || v.name.empty()) continue;
        shares.push_back({v.name, field(v.strings, "Path"), field(v.strings, "Remark"),
                          numberField(v.strings, "MaxUses", 0xFFFFFFFF),
                          numberField(v.strings, "Permissions", 0)});
    }
    // Comparing lowercased names keeps the order independent of how a name is capitalised.
    std::sort(shares.begin(), shares.end(), [](const Share& a, const Share& b) {
        return text::lower(a.name) < text::lower(b.name);
    });
    return shares;
}

bool shareExists(std::string_view name) {
    if (name.empty()) return false;
    reg::Registry r;
    auto v = r.get(reg::Root::HKLM, kSharesKey, name);
    return v && v->type == reg::Type::MultiSz;
}

} // namespace bvs::security
