// The share and access-control statements: "Create Share" and "Delete Share" publish and remove
// network shares of the machine, "Set Access Control" changes the access list of a file or
// folder, share, registry key, service or printer. The lists are recorded in the machine
// (platform/security), not enforced. None of the statements stops the script: an object or
// account that does not exist makes its operations do nothing, and the setup log says so.
#include "accounts/accounts.h"
#include "machine/machine.h"
#include "machine/profile.h"
#include "run/statement.h"
#include "run/statement_families.h"
#include "security/object_security.h"
#include "security/shares.h"
#include "state/setup_log.h"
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

// An argument "WHAT|SERVER" (expanded) read as two paths: the server's name keeps its leading
// pair of backslashes ("\\OTHERPC"), as it would not if the whole were read as one path.
std::pair<std::string, std::string> splitServer(const std::string& argument) {
    const auto [what, server] = SplitAtFirst(argument, "|");
    return {CollapseBackslashes(what), CollapseBackslashes(server)};
}

void createShare(const ScriptStatement& s) {
    RedirectionOffScope redirection;
    const auto [folder, server] = splitServer(s.Expanded(1));
    const std::string name = s.LocalizedPath(2, 1), remark = s.LocalizedPath(3, 2);
    std::string why;
    if (!IsThisComputer(server)) // no other computer is reachable
        why = "the computer " + server + " cannot be reached";
    else if (name.empty() || name.find('\\') != std::string::npos)
        why = "a share name is not empty and holds no backslash";
    else if (!DirExistsAnsi(AbsolutePath(folder)))
        why = "the folder " + folder + " does not exist";
    else if (!sec::createShare({name, AbsolutePath(folder), remark, 0xFFFFFFFF, 0}))
        why = "the share cannot be recorded";
    if (!why.empty())
        ReportFailure("Create Share \"" + name + "\": " + why + "; the share is not created");
}

// A share that is not there is not missed: deleting it changes nothing and says nothing.
void deleteShare(const ScriptStatement& s) {
    RedirectionOffScope redirection;
    const auto [name, server] = splitServer(s.Localized(s.Expanded(1), 1));
    if (IsThisComputer(server))
        sec::deleteShare(name);
    else
        ReportFailure("Delete Share \"" + name + "\": the computer " + server +
                      " cannot be reached; the share is not deleted");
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
// the machine has no such account.
std::optional<std::string> accountSid(const std::string& written) {
    std::string name = written;
    if (const size_t slash = written.find('\\'); slash != std::string::npos) {
        if (!IsThisComputer(written.substr(0, slash))) return std::nullopt;
        name = written.substr(slash + 1);
    }
    auto account = bvs::accounts::findAccount(name);
    if (!account) return std::nullopt;
    return account->sid;
}

// The kind of object as the setup log names it.
const char* kindName(sec::ObjectKind kind) {
    switch (kind) {
    case sec::ObjectKind::File:
        return "file or folder";
    case sec::ObjectKind::Share:
        return "share";
    case sec::ObjectKind::RegistryKey:
        return "registry key";
    case sec::ObjectKind::Service:
        return "service";
    case sec::ObjectKind::Printer:
        return "printer";
    }
    return "object";
}

// An object or account that does not exist changes nothing; the setup log says which.
void setAccessControl(const ScriptStatement& s) {
    RedirectionOffScope redirection;
    RegistryViewScope view;
    const std::string name = s.LocalizedPath(1, 1);
    const auto fail = [&](const std::string& why) {
        ReportFailure("Set Access Control \"" + name + "\": " + why);
    };
    std::optional<sec::SecurityObject> object;
    bool rootless = false;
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
            rootless = !key;
            if (!key) {
                object.reset(); // a key of no root: an object whose operations do nothing
                continue;
            }
            o.root = key->first;
            o.name = key->second;
        }
        object = o;
    }
    if (!object) {
        if (rootless)
            fail("the registry key begins with no root (HKLM, HKCU, HKU, HKCR, HKCC); nothing is "
                 "changed");
        return;
    }
    const bool printer = object->kind == sec::ObjectKind::Printer;
    auto descriptor = sec::readSecurity(*object);
    if (!descriptor)
        return fail(std::string("there is no such ") + kindName(object->kind) +
                    "; nothing is changed");
    const auto write = [&] {
        if (!sec::writeSecurity(*object, *descriptor))
            fail("its access list cannot be recorded; it is not changed");
    };

    if (s.Boolean(9)) {
        // Each account with its name (for the log) and its SID (none when it does not exist).
        std::vector<std::pair<std::string, std::optional<std::string>>> accounts;
        if (s.Boolean(2)) accounts.emplace_back("Everyone", kEveryone);
        if (s.Boolean(3)) {
            const std::string user = bvs::machine::userName();
            accounts.emplace_back(user, accountSid(user));
        }
        if (s.Boolean(4)) accounts.emplace_back("Authenticated Users", kAuthenticatedUsers);
        if (s.Boolean(5)) {
            const std::string named = s.LocalizedPath(6, 2);
            accounts.emplace_back(named, accountSid(named));
        }
        const bool lower = s.Boolean(7), full = s.Boolean(8);
        for (const auto& [accountName, sid] : accounts) {
            if (!sid) {
                const size_t slash = accountName.find('\\');
                if (slash != std::string::npos && !IsThisComputer(accountName.substr(0, slash)))
                    fail("the computer " + accountName.substr(0, slash) +
                         " cannot be reached; nothing is granted to " + accountName);
                else
                    fail("there is no account " + accountName + "; nothing is granted to it");
                continue;
            }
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
                write();
            }
        }
        return;
    }
    if (s.Boolean(10)) {
        // Deny everybody: the empty list, written in one step, so that the object never passes
        // through "no list" (everybody has full access) on the way.
        descriptor->dacl.emplace();
        write();
    } else if (s.Boolean(11)) {
        descriptor->dacl.reset();
        write();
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
