// kstdlg: the authoring tool of the setup's dialogs. It loads dialog files with the engine's own
// loader, so that it never disagrees with the engine.
//
//   kstdlg check FILE.dfm... | FOLDER
//       loads each dialog and its rule file and names FILE:LINE for every finding: an unknown
//       class, property, value or handler, a rule line that does not split or names a missing
//       control or property, a missing rule file, and a page that no control can end (none of
//       its navigation controls has Tag 1, 2, 3 or 5). Exit 1 on any finding.
//   kstdlg show FILE.dfm [--set NAME=VALUE]... [--component NAME[=TRUE|FALSE]]... [--language L]
//               --png OUT.png
//       prepares the page as the engine would before showing it (variables set with --set,
//       components defined with --component, selected unless =FALSE, for the component tree and
//       list; translations of language L from the dialog's folder) and renders it offscreen to a
//       PNG.
//   kstdlg embed PICTURE
//       prints the Picture.Data block that puts the picture into a dialog file.
//
// A file given to read that is no regular file (a FIFO, a device, a folder, nothing) is refused
// unopened, and so is a FIFO, a device or a folder where OUT.png would be written.
#include "dialogs/dialog_preparation.h"
#include "dialogs/dialog_runtime.h"
#include "dialogs/form_pictures.h"
#include "dialogs/pool_form.h"
#include "machine/regular_file.h"
#include "product/components.h"
#include "script/localization.h"
#include "state/variables.h"
#include "system/file_system.h"
#include "text/text_helpers.h"

#include <QApplication>

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <sstream>
#include <iostream>
#include <iterator>
#include <string>
#include <vector>

namespace fs = std::filesystem;

namespace {

int usage() {
    std::cerr
        << "usage: kstdlg check FILE.dfm...|FOLDER\n"
           "       kstdlg show FILE.dfm [--set NAME=VALUE]... [--component NAME[=TRUE|FALSE]]...\n"
           "                   [--language L] --png OUT\n"
           "       kstdlg embed PICTURE\n";
    return 2;
}

// The findings of one rule file against its dialog.
void checkRules(const kst::TPoolTemplate& dialog, const fs::path& ruleFile,
                std::vector<std::string>& findings) {
    if (const std::string why = bvs::machine::readFault(ruleFile); !why.empty()) {
        findings.push_back(why == bvs::machine::kNoSuchFile
                               ? ruleFile.string() + ": the rule file is missing"
                               : ruleFile.string() + " cannot be used: " + why);
        return;
    }
    std::istringstream in(bvs::machine::readRegularFile(ruleFile));
    int number = 0;
    for (std::string line; std::getline(in, line);) {
        ++number;
        if (!line.empty() && line.back() == '\r') line.pop_back();
        if (line.find_first_not_of(" \t") == std::string::npos) continue;
        const std::string where = ruleFile.string() + ":" + std::to_string(number) + ": ";
        const kst::DialogRule r = kst::ParseDialogRule(line);
        if (r.conditionControl.empty() || r.conditionProperty.empty() || r.targetControl.empty() ||
            r.targetProperty.empty() || line.find(")  THEN  ") == std::string::npos ||
            line.back() != ';') {
            findings.push_back(where + "the rule does not split into "
                                       "\"IF (Control.Property = Value)  THEN  "
                                       "Control.Property := Value;\"");
            continue;
        }
        for (const auto& [control, property] : {std::pair{r.conditionControl, r.conditionProperty},
                                                std::pair{r.targetControl, r.targetProperty}}) {
            const kst::DialogControl* c = dialog.FindComponent(control);
            if (!c)
                findings.push_back(where + "no control " + control);
            else if (!c->Read(property))
                findings.push_back(where + "no property " + property + " of " + control);
        }
    }
}

void checkFile(const fs::path& file, std::vector<std::string>& findings) {
    std::unique_ptr<kst::TPoolTemplate> dialog;
    try {
        dialog = kst::TPoolTemplate::CreateFromFile(file.string(), file.string());
    } catch (const std::exception& ex) {
        findings.push_back(ex.what());
        return;
    }
    if (!dialog->CanEndModalShowing())
        findings.push_back(file.string() +
                           ": no control can end this page (a TLabel, TButton, TBitBtn, "
                           "TSpeedButton, TRzBmpButton, TImage or TShape with Tag 1, 2, 3 or 5)");
    checkRules(*dialog, file.string() + ".kstf", findings);
}

int check(const std::vector<std::string>& args) {
    std::vector<fs::path> files;
    for (const std::string& a : args) {
        if (fs::is_directory(a)) {
            std::vector<fs::path> found;
            // A dialog file that is no regular file (a FIFO, a link to nothing) is a finding.
            for (const auto& e : fs::recursive_directory_iterator(a))
                if (!e.is_directory() && e.path().extension() == ".dfm") found.push_back(e.path());
            std::sort(found.begin(), found.end());
            files.insert(files.end(), found.begin(), found.end());
        } else {
            files.emplace_back(a);
        }
    }
    if (files.empty()) return usage();
    std::vector<std::string> findings;
    for (const fs::path& f : files)
        checkFile(f, findings);
    for (const std::string& f : findings)
        std::cout << f << "\n";
    std::cout << files.size() << " dialog file(s), " << findings.size() << " finding(s)\n";
    return findings.empty() ? 0 : 1;
}

int show(const std::vector<std::string>& args) {
    std::string file, png, language;
    std::vector<std::pair<std::string, std::string>> sets;
    std::vector<std::pair<std::string, bool>> components;
    for (size_t i = 0; i < args.size(); ++i) {
        const std::string& a = args[i];
        if ((a == "--set" || a == "--component" || a == "--language" || a == "--png") &&
            i + 1 < args.size()) {
            const std::string& v = args[++i];
            if (a == "--png") {
                png = v;
            } else if (a == "--component") {
                const size_t eq = v.rfind('=');
                const std::string state = eq == std::string::npos ? "" : v.substr(eq + 1);
                if (kst::sameText(state, "TRUE") || kst::sameText(state, "FALSE"))
                    components.emplace_back(v.substr(0, eq), kst::sameText(state, "TRUE"));
                else
                    components.emplace_back(v, true);
            } else if (a == "--language") {
                language = v;
            } else {
                const size_t eq = v.find('=');
                if (eq == std::string::npos) return usage();
                sets.emplace_back(v.substr(0, eq), v.substr(eq + 1));
            }
        } else if (file.empty() && a.rfind("--", 0) != 0) {
            file = a;
        } else {
            return usage();
        }
    }
    if (file.empty() || png.empty()) return usage();
    try {
        bvs::machine::refuseFileArguments({file}, {png});
    } catch (const std::exception& ex) {
        std::cerr << "kstdlg: " << ex.what() << "\n";
        return 1;
    }
    const fs::path path = fs::absolute(file);
    const fs::path folder = path.parent_path();
    kst::InitDialogRuntime(kst::toEnginePath(folder));
    for (const auto& [name, value] : sets)
        kst::SetVariable(name, value, "kstdlg");
    for (const auto& [name, selected] : components)
        kst::DefineComponent(name, "", selected);
    if (!language.empty()) {
        // The translation tables of the dialog's folder; the key table is the one .mtx file.
        std::string title;
        for (const auto& e : fs::directory_iterator(folder))
            if (e.path().extension() == ".mtx") title = e.path().stem().string();
        kst::ActiveTranslations = kst::LoadTranslationTables(folder.string(), title, language);
        kst::SetVariable("LANGUAGE", language, "kstdlg");
    }
    try {
        kst::LoadDialogFile("0", kst::toEnginePath(path));
        kst::PrepareDialog("0");
    } catch (const std::exception& ex) {
        std::cerr << "kstdlg: " << ex.what() << "\n";
        return 1;
    }
    kst::TPoolTemplate* dialog = kst::FindDialog("0");
    dialog->show();
    QCoreApplication::processEvents();
    if (!dialog->grab().save(QString::fromStdString(png), "PNG")) {
        std::cerr << "kstdlg: cannot write " << png << "\n";
        return 1;
    }
    kst::FreeDialogRuntime();
    return 0;
}

int embed(const std::vector<std::string>& args) {
    if (args.size() != 1) return usage();
    std::string bytes;
    try {
        bytes = bvs::machine::readRegularFile(args[0]);
    } catch (const std::exception& ex) {
        std::cerr << "kstdlg: " << ex.what() << "\n";
        return 1;
    }
    const std::string data = kst::EncodePictureData(bytes);
    if (data.empty()) {
        std::cerr << "kstdlg: " << args[0] << " is no picture (BMP, PNG, JPEG, GIF or ICO)\n";
        return 1;
    }
    std::cout << "Picture.Data = " << kst::FormatBinaryValue(data, "  ") << "\n";
    return 0;
}

} // namespace

int main(int argc, char** argv) {
    if (argc < 2) return usage();
    // Dialogs are built and rendered offscreen: the tool never opens a window.
    qputenv("QT_QPA_PLATFORM", "offscreen");
    static char program[] = "kstdlg";
    static char* qtArgs[] = {program, nullptr};
    static int qtArgc = 1;
    QApplication app(qtArgc, qtArgs);
    const std::string command = argv[1];
    const std::vector<std::string> args(argv + 2, argv + argc);
    if (command == "check") return check(args);
    if (command == "show") return show(args);
    if (command == "embed") return embed(args);
    return usage();
}
