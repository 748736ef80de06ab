// bvsmachine: looks into and administers the simulated stores of the emulated machine.
//
//   bvsmachine accounts                      lists the accounts: name, domain, SID, kind
//   bvsmachine accounts add NAME [FILE]      registers a user account; its password is the
//                                            first line of FILE, or of standard input
//   bvsmachine accounts remove NAME          removes a registered account
//   bvsmachine shares                        lists the shares: name, folder, remark
//   bvsmachine acl [--share|--printer] OBJECT
//                                            prints an object's security descriptor as SDDL:
//                                            a path (C:\...), a registry key (HKLM\...), else a
//                                            service (a share or a printer when asked)
//   bvsmachine tasks                         lists the scheduled tasks with their triggers
//   bvsmachine iis seed                      installs IIS on the machine
//   bvsmachine iis show                      prints the IIS metabase
//   bvsmachine boot                          plays a restart: pending renames, the event log,
//                                            the RunOnce and Run entries
//
// A password FILE that is no regular file (a FIFO, a device, a folder, nothing) is refused
// unopened, unless it is a pipe handed over as /dev/stdin or /dev/fd/N. Exit 0 on success, 1 when
// an operation fails (the reason on standard error), 2 on bad arguments.
#include "boot.h"

#include "accounts/accounts.h"
#include "iis/metabase.h"
#include "machine/regular_file.h"
#include "registry/registry.h"
#include "security/object_security.h"
#include "security/shares.h"
#include "tasks/tasks.h"

#include <sstream>
#include <iostream>
#include <string>
#include <vector>

namespace {

namespace sec = bvs::security;

int usage() {
    std::cerr << "usage: bvsmachine accounts [add NAME [PASSWORDFILE] | remove NAME]\n"
                 "       bvsmachine shares | tasks | boot\n"
                 "       bvsmachine acl [--share|--printer] OBJECT\n"
                 "       bvsmachine iis seed|show\n";
    return 2;
}

const char* kindWord(bvs::accounts::AccountKind kind) {
    switch (kind) {
    case bvs::accounts::AccountKind::Group:
        return "group";
    case bvs::accounts::AccountKind::WellKnown:
        return "well-known";
    default:
        return "user";
    }
}

int accounts(const std::vector<std::string>& args) {
    if (args.empty()) {
        for (const auto& a : bvs::accounts::listAccounts())
            std::cout << a.name << "\t" << a.domain << "\t" << a.sid << "\t" << kindWord(a.kind)
                      << (a.registered ? "\tregistered" : "") << "\n";
        return 0;
    }
    if (args[0] == "add" && (args.size() == 2 || args.size() == 3)) {
        std::string password;
        if (args.size() == 3 && args[2] != "-") {
            std::istringstream in(bvs::machine::readTextArgument(args[2]));
            std::getline(in, password);
        } else {
            std::getline(std::cin, password);
        }
        if (!password.empty() && password.back() == '\r') password.pop_back();
        bvs::accounts::addAccount(args[1], password);
        return 0;
    }
    if (args[0] == "remove" && args.size() == 2) {
        if (bvs::accounts::removeAccount(args[1])) return 0;
        std::cerr << "bvsmachine: no registered account " << args[1] << "\n";
        return 1;
    }
    return usage();
}

int acl(const std::vector<std::string>& args) {
    if (args.empty() || args.size() > 2) return usage();
    sec::SecurityObject object;
    const std::string& name = args.back();
    if (args.size() == 2) {
        if (args[0] == "--share")
            object.kind = sec::ObjectKind::Share;
        else if (args[0] == "--printer")
            object.kind = sec::ObjectKind::Printer;
        else
            return usage();
        object.name = name;
    } else if ((name.size() >= 2 && name[1] == ':') || name.rfind("\\\\", 0) == 0 ||
               name.rfind("/", 0) == 0) {
        object = {sec::ObjectKind::File, name};
    } else if (auto key = bvs::reg::parseKey(name)) {
        object = {sec::ObjectKind::RegistryKey, key->path, key->root};
    } else {
        object = {sec::ObjectKind::Service, name};
    }
    auto descriptor = sec::readSecurity(object);
    if (!descriptor) {
        std::cerr << "bvsmachine: " << name << " does not exist\n";
        return 1;
    }
    std::cout << sec::toSddl(*descriptor) << "\n";
    return 0;
}

int shares() {
    for (const auto& s : sec::listShares())
        std::cout << s.name << "\t" << s.path << "\t" << s.remark << "\tmax users "
                  << (s.maxUses == 0xFFFFFFFF ? std::string("unlimited")
                                              : std::to_string(s.maxUses))
                  << "\n";
    return 0;
}

int tasks() {
    for (const auto& t : bvs::tasks::listTasks()) {
        std::cout << t.name << "\n"
                  << "  program: " << t.program << "\n"
                  << "  parameters: " << t.parameters << "\n"
                  << "  working folder: " << t.workingFolder << "\n"
                  << "  account: " << t.account << "\n"
                  << "  flags: " << t.flags << "\n";
        for (const auto& trigger : t.triggers)
            std::cout << "  trigger: " << bvs::tasks::describeTrigger(trigger) << "\n";
    }
    return 0;
}

int iis(const std::vector<std::string>& args) {
    if (args.size() != 1) return usage();
    if (args[0] == "seed") {
        bvs::iis::seed();
        return 0;
    }
    if (args[0] == "show") {
        if (!bvs::iis::installed()) {
            std::cerr << "bvsmachine: IIS is not installed on this machine\n";
            return 1;
        }
        std::cout << bvs::iis::dump();
        return 0;
    }
    return usage();
}

} // namespace

int main(int argc, char** argv) {
    if (argc < 2) return usage();
    const std::string command = argv[1];
    const std::vector<std::string> args(argv + 2, argv + argc);
    try {
        if (command == "accounts") return accounts(args);
        if (command == "acl") return acl(args);
        if (command == "shares" && args.empty()) return shares();
        if (command == "tasks" && args.empty()) return tasks();
        if (command == "iis") return iis(args);
        if (command == "boot" && args.empty()) return bvsmachine::boot(std::cout) == 0 ? 0 : 1;
    } catch (const std::exception& e) {
        std::cerr << "bvsmachine: " << e.what() << "\n";
        return 1;
    }
    return usage();
}
