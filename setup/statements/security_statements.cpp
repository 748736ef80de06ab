// The share and access-control statements: "Create Share" and "Delete Share" publish and remove
// network shares of the machine, "Set Access Control" changes the access list of a file or
// folder, share, registry key, service or printer. The lists are recorded in the machine
// (platform/security), not enforced. None of the statements reports a failure: an object or
// account that does not exist makes its operations do nothing. A share or account of another
// computer is out of the machine's reach: nothing is done with it, and the setup log says so.
#include "accounts/accounts.h"
#include "machine/machine.h"
#include "machine/profile.h"
#include "run/statement.h"
#include "run/statement_families.h"
#include "security/object_security.h"
#include "security/shares.h"
#include "state/variables.h"
#include "statements/families.h"
#include "system/file_system.h"
#include "system/system_info.h"
#include "text/ascii.h"

#include <optional>

namespace kst {
namespace {

namespace sec = bvs::security;
using bvs::reg::Root;

constexpr const char* kEveryone = "S-1-1-0";
constexpr const char* kAuthenticatedUsers = "S-1-5-11";

void createShare(const ScriptStatement& s) {
    RedirectionOffScope redirection;
    const auto [folder, server] = SplitAtFirst(s.Path(1), "|");
    const std::string name = s.LocalizedPath(2, 1), remark = s.LocalizedPath(3, 2);
    if (!s.OnThisComputer(server)) return;
    sec::createShare({name, AbsolutePath(folder), remark, 0xFFFFFFFF, 0});
}

void deleteShare(const ScriptStatement& s) {
    RedirectionOffScope redirection;
    const auto [name, server] = SplitAtFirst(s.LocalizedPath(1, 1), "|");
    if (s.OnThisComputer(server)) sec::deleteShare(name);
}

// --- "Set Access Control" ---------------------------------------------------------------------

// A registry key written with its root first; nullopt for a root that is none of the five.
std::optional<std::pair<Root, std::string>> securityKey(const std::string& name) {
    const size_t slash = name.find('\\');
    std::string first = bvs::text::upper(name.substr(0, slash));
    const std::string rest = slash == std::string::npos ? "" : name.substr(slash + 1);
    if (first.rfind("HKEY_", 0) == 0) first.erase(0, 5);
    static const std::pair<const char*, Root> kRoots[] = {
        {"MACHINE", Root::HKLM},
        {"HKLM", Root::HKLM},
        {"LOCAL_MACHINE", Root::HKLM},
        {"USERS", Root::HKU},
        {"HKU", Root::HKU},
        {"CURRENT_USER", Root::HKCU},
        {"HKCU", Root::HKCU},
        {"USER", Root::HKCU},
        {"CONFIG", Root::HKCC},
        {"HKCC", Root::HKCC},
        {"CURRENT_CONFIG", Root::HKCC},
        {"CLASSES_ROOT", Root::HKCR},
        {"HKCR", Root::HKCR},
        {"CLASSES", Root::HKCR},
    };
    for (const auto& [alias, root] : kRoots)
        if (first == alias) return std::pair{root, rest};
    return std::nullopt;
}

// The SID of an account named in a script ("name", ".\name", "COMPUTER\name"); nullopt when
// the machine has no such account, or the account is another computer's.
std::optional<std::string> accountSid(const ScriptStatement& s, const std::string& written) {
    std::string name = written;
    if (const size_t slash = written.find('\\'); slash != std::string::npos) {
        if (!s.OnThisComputer(written.substr(0, slash))) return std::nullopt;
        name = written.substr(slash + 1);
    }
    auto account = bvs::accounts::findAccount(name);
    if (!account) return std::nullopt;
    return account->sid;
}

void setAccessControl(const ScriptStatement& s) {
    RedirectionOffScope redirection;
    RegistryViewScope view;
    const std::string name = s.LocalizedPath(1, 1);
    std::optional<sec::SecurityObject> object;
    // The last of arguments 12-16 that is TRUE names the kind.
    const sec::ObjectKind kinds[] = {sec::ObjectKind::File, sec::ObjectKind::Share,
                                     sec::ObjectKind::RegistryKey, sec::ObjectKind::Service,
                                     sec::ObjectKind::Printer};
    for (int i = 0; i < 5; ++i) {
        if (!s.Boolean(12 + i)) continue;
        sec::SecurityObject o{kinds[i], name, Root::HKLM};
        if (kinds[i] == sec::ObjectKind::File) o.name = AbsolutePath(name);
        if (kinds[i] == sec::ObjectKind::RegistryKey) {
            auto key = securityKey(name);
            if (!key) {
                object.reset(); // a key of no root: an object whose operations do nothing
                continue;
            }
            o.root = key->first;
            o.name = key->second;
        }
        object = o;
    }
    if (!object) return;
    const bool printer = object->kind == sec::ObjectKind::Printer;
    auto descriptor = sec::readSecurity(*object);
    if (!descriptor) return; // no such object

    if (s.Boolean(9)) {
        std::vector<std::optional<std::string>> accounts;
        if (s.Boolean(2)) accounts.emplace_back(kEveryone);
        if (s.Boolean(3)) accounts.push_back(accountSid(s, bvs::machine::userName()));
        if (s.Boolean(4)) accounts.emplace_back(kAuthenticatedUsers);
        if (s.Boolean(5)) accounts.push_back(accountSid(s, s.LocalizedPath(6, 2)));
        const bool lower = s.Boolean(7), full = s.Boolean(8);
        for (const auto& sid : accounts) {
            if (!sid) continue; // an account that does not exist
            for (bool fullLevel : {false, true}) {
                if (fullLevel ? !full : !lower) continue;
                if (printer) {
                    sec::removeEntries(*descriptor, *sid);
                    if (fullLevel) {
                        descriptor->dacl->push_back(
                            {sec::AccessAllowed, 0, sec::kPrinterAll, *sid});
                        descriptor->dacl->push_back({sec::AccessAllowed,
                                                     sec::ObjectInherit | sec::InheritOnly,
                                                     sec::kJobAll, *sid});
                    } else {
                        descriptor->dacl->push_back(
                            {sec::AccessAllowed, 0, sec::kPrinterUse, *sid});
                    }
                } else {
                    sec::grant(*descriptor, *sid,
                               fullLevel ? sec::kFullControl : sec::kReadAndExecute,
                               sec::ObjectInherit | sec::ContainerInherit);
                }
                sec::writeSecurity(*object, *descriptor);
            }
        }
        return;
    }
    if (s.Boolean(10)) {
        // Deny everybody: the empty list, written in one step, so that the object never passes
        // through "no list" (everybody has full access) on the way.
        descriptor->dacl.emplace();
        sec::writeSecurity(*object, *descriptor);
    } else if (s.Boolean(11)) {
        descriptor->dacl.reset();
        sec::writeSecurity(*object, *descriptor);
    }
}

} // namespace

void RegisterSecurityStatements() {
    RegisterStatementFamily({{
        {"Create Share", createShare},
        {"Delete Share", deleteShare},
        {"Set Access Control", setAccessControl},
    }});
}

} // namespace kst
