// The engine's command line (see command_line.h).
#include "startup/command_line.h"

#include "text/text_helpers.h"

#include "process/command_line.h"

namespace kst {

// The switch, value and override checks are independent, so one argument can feed several of them.
ParsedCommandLine ParseCommandLine(const std::vector<std::string>& args) {
    ParsedCommandLine p;
    bool haveG = false, haveM = false, haveL = false, haveP = false;
    for (const std::string& arg : args) {
        if (arg.empty()) continue;
        const std::string low = kst::lowerCase(arg);
        // Switches are matched on the whole lower-cased word after the leading sign, so "-S" and
        // "/qn" both set silent.
        if (arg[0] == '/' || arg[0] == '-') {
            const std::string word = low.substr(1);
            if (word == "s" || word == "qn") p.silent = true;
            if (word == "update" || word == "updatesetup") p.update = true;
        }
        // Only the first argument holding a marker is used. The value is the lower-cased argument
        // from its fourth character on, so "/L=Setup.LOG" gives "setup.log".
        auto cut = [&](std::string& into, bool& have, std::initializer_list<const char*> markers) {
            if (have) return;
            for (const char* m : markers)
                if (low.find(m) != std::string::npos) {
                    into = low.size() > 3 ? low.substr(3) : std::string();
                    have = true;
                    return;
                }
        };
        cut(p.groupPolicyPath, haveG, {"/g="});
        cut(p.selfExtractorPath, haveM, {"/m="});
        cut(p.logFileName, haveL, {"/l=", "-l="});
        cut(p.sourceFolder, haveP, {"/p=", "-p="});
        // The argument is split at its first '=', with only the name upper-cased:
        // "installdir=C:\a=b" adds "INSTALLDIR" and "C:\a=b".
        if (arg[0] != '/' && arg[0] != '-') {
            size_t eq = arg.find('=');
            if (eq != std::string::npos) {
                p.overrides.push_back(kst::upperCase(arg.substr(0, eq)));
                p.overrides.push_back(arg.substr(eq + 1));
            }
        }
    }
    return p;
}

std::string RawCommandLine(std::string_view programPath, const std::vector<std::string>& args) {
    std::string line = "\"" + std::string(programPath) + "\"";
    for (const std::string& a : args)
        line += ' ' + bvs::process::quoteArgument(a);
    return line;
}

std::string CommandLineText(std::string_view raw) {
    if (!raw.empty() && raw.front() == '"') {
        std::string_view rest = raw.substr(1);
        size_t q = rest.find('"');
        // A line whose opening quote is never closed yields no text.
        if (q == std::string_view::npos) return {};
        // For "\"/x/setup\" /s", rest is "/x/setup\" /s", q is 8 and from is 10, which leaves
        // "/s".
        size_t from = q + 2; // the closing quote and the one character after it
        return from >= rest.size() ? std::string() : std::string(rest.substr(from));
    }
    // An unquoted line keeps everything after its first blank, or nothing when there is no blank.
    size_t blank = raw.find(' ');
    return blank == std::string_view::npos ? std::string() : std::string(raw.substr(blank + 1));
}

} // namespace kst
