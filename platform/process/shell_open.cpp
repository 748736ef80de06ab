// Opening programs and documents through the machine's file associations. See shell_open.h.
#include "process/shell_open.h"

#include "machine/machine.h"
#include "process/command_line.h"
#include "registry/registry.h"
#include "text/ascii.h"

#include <sys/stat.h>
#include <unistd.h>

namespace bvs::process {
namespace {

using reg::Root;

// The command line of `verb` below a class key (an extension or a program identifier); for an
// empty verb the key's default verb (the default value of its "shell" key), else "open", else
// its first verb.
std::optional<std::string> verbCommand(reg::Registry& r, const std::string& classKey,
                                       std::string_view verb) {
    const std::string shell = classKey + "\\shell";
    std::vector<std::string> verbs;
    if (!verb.empty()) {
        verbs.emplace_back(verb);
    } else {
        if (auto named = r.getText(Root::HKCR, shell, ""); named && !named->empty())
            verbs.push_back(*named);
        verbs.emplace_back("open");
        std::vector<std::string> all;
        if (r.enumKeys(Root::HKCR, shell, all) == reg::ERROR_SUCCESS && !all.empty())
            verbs.push_back(all.front());
    }
    for (const auto& v : verbs)
        if (auto command = r.getText(Root::HKCR, shell + "\\" + v + "\\command", "");
            command && !command->empty())
            return command;
    return std::nullopt;
}

// The association's command line for a file name's extension: through the program identifier
// the extension names, else from the extension's own key.
std::optional<std::string> associatedCommand(std::string_view file, std::string_view verb) {
    const size_t name = file.find_last_of("\\/");
    const size_t dot = file.rfind('.');
    if (dot == std::string_view::npos || (name != std::string_view::npos && dot < name))
        return std::nullopt;
    const std::string extension(file.substr(dot));
    reg::Registry r;
    if (auto progId = r.getText(Root::HKCR, extension, ""); progId && !progId->empty())
        if (auto command = verbCommand(r, *progId, verb)) return command;
    return verbCommand(r, extension, verb);
}

// The host path of the program an association names; a bare name is looked for in the system
// folder, then in the Windows folder, as the shell's search would find it.
std::filesystem::path programHost(const std::string& program) {
    const bool bare = program.find_first_of("\\/:") == std::string::npos;
    if (!bare) return machine::toHost(program);
    for (auto folder : {machine::KnownFolder::System, machine::KnownFolder::Windows}) {
        const auto candidate = machine::toHost(machine::knownFolder(folder) + "\\" + program);
        std::error_code ec;
        if (std::filesystem::is_regular_file(candidate, ec)) return candidate;
    }
    return machine::toHost(machine::knownFolder(machine::KnownFolder::System) + "\\" + program);
}

// Replaces each %1 and %L (either case) in `argument` by `document`; true when one was there.
bool substituteDocument(std::string& argument, std::string_view document) {
    bool found = false;
    std::string out;
    for (size_t i = 0; i < argument.size(); ++i) {
        if (argument[i] == '%' && i + 1 < argument.size() &&
            (argument[i + 1] == '1' || text::lowerChar(argument[i + 1]) == 'l')) {
            out += document;
            found = true;
            ++i;
        } else {
            out += argument[i];
        }
    }
    argument = std::move(out);
    return found;
}

} // namespace

std::optional<Launch> shellLaunch(std::string_view file, std::string_view parameters,
                                  std::string_view verb) try {
    const std::filesystem::path host = machine::toHost(file);
    struct stat st {};
    if (host.empty() || ::stat(host.c_str(), &st) != 0 || S_ISDIR(st.st_mode)) return std::nullopt;
    if (S_ISREG(st.st_mode) && (st.st_mode & 0111) && ::access(host.c_str(), X_OK) == 0)
        return Launch{host, splitCommandLine(parameters)};

    const auto command = associatedCommand(file, verb);
    if (!command) return std::nullopt;
    CommandLine line = splitProgramLine(*command);
    if (line.program.empty()) return std::nullopt;
    Launch launch{programHost(line.program), {}};
    bool placed = false;
    for (auto& argument : line.arguments) {
        if (argument == "%*") {
            for (auto& p : splitCommandLine(parameters))
                launch.arguments.push_back(std::move(p));
            continue;
        }
        placed = substituteDocument(argument, file) || placed;
        launch.arguments.push_back(std::move(argument));
    }
    if (!placed) launch.arguments.emplace_back(file);
    return launch;
} catch (const machine::PathOutsideDrive&) {
    return std::nullopt; // the file, or the program of its association, is no path of the machine
}

} // namespace bvs::process
