// kstpack's checks of each statement (see statement_check.h).
#include "statement_check.h"

#include "script/statement_table.h"
#include "text/text_helpers.h"

#include <algorithm>
#include <system_error>

namespace fs = std::filesystem;

namespace kstpack {
namespace {

// The entry of `folder` named `name` without regard to case, the exact name first; empty when
// there is none.
fs::path findCaseless(const fs::path& folder, const std::string& name) {
    std::error_code ec;
    if (fs::exists(folder / name, ec)) return folder / name;
    for (fs::directory_iterator it(folder, ec), end; !ec && it != end; it.increment(ec))
        if (kst::sameText(it->path().filename().string(), name)) return it->path();
    return {};
}

// Whether the file `relative` (components separated by "\" or "/") lies in `folder`, each
// component found without regard to case, as the engine finds the files of its support folder.
bool holdsFile(const fs::path& folder, const std::string& relative) {
    fs::path at = folder;
    size_t start = 0;
    while (start <= relative.size()) {
        const size_t end = std::min(relative.find_first_of("\\/", start), relative.size());
        const std::string part = relative.substr(start, end - start);
        start = end + 1;
        if (part.empty()) continue;
        at = findCaseless(at, part);
        if (at.empty()) return false;
    }
    std::error_code ec;
    return fs::is_regular_file(at, ec);
}

// The reason why the page `name` cannot be shown, or nothing when the support folder holds it.
std::optional<std::string> missingPage(const std::string& name,
                                       const std::optional<fs::path>& support) {
    if (!support)
        return "the page \"" + name +
               "\" is not in the support archive: no support folder is given (--support FOLDER)";
    std::vector<std::string> missing;
    for (const std::string& file : {name + ".dfm", name + ".dfm.kstf"})
        if (!holdsFile(*support, file)) missing.push_back(file);
    if (missing.empty()) return std::nullopt;
    std::string files = missing.front();
    if (missing.size() == 2) files += " and " + missing.back();
    return "the page \"" + name + "\" is not in the support folder " + support->string() + " (no " +
           files + ")";
}

std::string lines(size_t n) {
    return std::to_string(n) + (n == 1 ? " argument line" : " argument lines");
}

} // namespace

std::vector<std::string> StatementFaults(const kst::source::ScriptSource& source,
                                         const std::optional<fs::path>& support) {
    std::vector<std::string> faults;
    for (const kst::source::Statement& s : source.statements) {
        if (s.flag == "C") continue;
        const auto fault = [&](const std::string& reason) {
            faults.push_back(source.file + ":" + std::to_string(s.line) + ": " + reason);
        };
        const bool plugin =
            std::any_of(source.plugins.begin(), source.plugins.end(),
                        [&](const std::string& p) { return kst::sameText(p, s.name); });
        const kst::StatementInfo* info = plugin ? nullptr : kst::FindStatementInfo(s.name);
        if (!plugin && !info) {
            std::string reason = "unknown statement \"" + s.name + "\"";
            for (const kst::StatementGroup& group : kst::StatementTable())
                for (const kst::StatementInfo& known : group.statements)
                    if (kst::sameText(known.name, s.name))
                        reason +=
                            " (names are compared exactly: \"" + std::string(known.name) + "\")";
            fault(reason + "; docs/statements.md lists the statements, and a plug-in statement "
                           "is named in a \"plugin:\" line");
            continue;
        }
        if (!info || !info->anyArguments) {
            const size_t most =
                info ? info->arguments.size() : static_cast<size_t>(kst::kPluginArgumentLines);
            const size_t least = most - static_cast<size_t>(info ? info->optionalArguments : 0);
            const size_t given = s.arguments.size();
            const std::string takes =
                "\"" + s.name + "\" takes " +
                (least == most ? lines(most) : std::to_string(least) + " to " + lines(most)) +
                ", this one has " + std::to_string(given);
            if (given < least)
                fault(takes + ": the engine would read the missing ones from the next statement "
                              "(an empty argument is the line \"|\")");
            else if (given > most)
                fault(takes + ": the engine never reads the extra ones");
            if (given < least || given > most) continue;
        }
        if (plugin || s.arguments.empty()) continue;
        // The pages: a dialog's name is always read as written; a progress page is checked
        // when its name does not depend on a variable.
        const std::string& page = s.arguments[0];
        const bool namesPage = s.name == "Display Dialog" ||
                               (s.name == "Apply Changes" && page.find('$') == std::string::npos);
        if (namesPage && !page.empty())
            if (const auto reason = missingPage(page, support)) fault(*reason);
    }
    return faults;
}

} // namespace kstpack
