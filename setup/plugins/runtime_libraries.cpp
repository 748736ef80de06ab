// The run-time prerequisite plug-in ("Run-Time Libraries", RunTimeExec.dll): whether the shared
// libraries that the board's programs need are on this computer. The build lists them, with the
// Debian package of each, in the support file runtime-libraries.txt ("soname package" a line).
//
// Parameters: check only (TRUE/FALSE), silent, restart allowed, result variable.
//   check:   the result is TRUE when every library loads, else FALSE; RUNTIME_MISSING names
//            the packages of the missing ones.
//   install: this computer's packages are not installed from a setup, so the result is SUCCESS
//            when nothing is missing and ERROR otherwise, with RUNTIME_ERROR naming the packages
//            to install.
#include "plugin_support.h"

#include "machine/machine.h"
#include "text/ascii.h"

#include <dlfcn.h>

#include <fstream>
#include <sstream>

namespace {

using bvs::plugins::field;
using bvs::plugins::Variables;

// The Debian packages (each once) of the listed libraries that the loader cannot load.
std::string missingPackages(const std::filesystem::path& list) {
    std::ifstream in(list);
    if (!in)
        throw std::runtime_error("The list of the programs' libraries is missing: " +
                                 list.string());
    std::string line, packages;
    while (std::getline(in, line)) {
        std::istringstream words(line);
        std::string soname, package;
        if (!(words >> soname >> package) || soname[0] == '#') continue;
        // A library that loads stays loaded until the helper that runs the plug-in ends: some
        // keep what their start-up allocates in their own globals alone (libgomp, which Qt
        // loads, does), and unloading them would leave that memory held by nothing.
        if (::dlopen(soname.c_str(), RTLD_LAZY | RTLD_LOCAL)) continue;
        if ((" " + packages + " ").find(" " + package + " ") == std::string::npos)
            packages += (packages.empty() ? "" : " ") + package;
    }
    return packages;
}

void runTimeLibraries(Variables& vars, const std::vector<std::string>& fields, KstPluginProgress) {
    const bool check = bvs::text::iequals(field(fields, 0), "TRUE");
    const std::string result = field(fields, 3);
    std::string missing;
    try {
        missing =
            missingPackages(bvs::machine::toHost(vars.get("SUPPORTDIR") + "runtime-libraries.txt"));
    } catch (const std::exception& e) {
        vars.set(result, check ? "FALSE" : "ERROR");
        vars.set("RUNTIME_ERROR", e.what());
        return;
    }
    vars.set("RUNTIME_MISSING", missing);
    if (check) {
        vars.set(result, missing.empty() ? "TRUE" : "FALSE");
        return;
    }
    vars.set(result, missing.empty() ? "SUCCESS" : "ERROR");
    vars.set("RUNTIME_ERROR",
             missing.empty() ? std::string()
                             : "The board's programs need libraries from these Debian packages, "
                               "which are not installed: " +
                                   missing + ". Install them (apt-get install " + missing +
                                   ") and run Setup again.");
}

} // namespace

BVS_PLUGIN_ENTRY(runTimeLibraries)
