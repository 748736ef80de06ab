// The dialog runtime's start (see dialog_runtime.h).
#include "dialogs/dialog_runtime.h"

#include "engine/errors.h"
#include "engine/file_system.h"

#include <algorithm>
#include <cctype>
#include <vector>

namespace kst {
namespace {

std::string dialogFolder;          // the support folder with trailing backslash
std::vector<std::string> registry; // upper-cased keys of the loaded dialogs

} // namespace

void InitDialogRuntime(const std::string& supportFolder) {
    dialogFolder = AddBackslash(supportFolder);
    registry.clear();
}

std::string DialogFileName(const std::string& dialogName) {
    return dialogFolder + dialogName + ".dfm";
}

long LoadDialogFile(const std::string& key, const std::string& dialogFile) {
    std::string upper = key;
    for (char& c : upper)
        c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    if (!FileExistsAnsi(dialogFile))
        throw EngineError("Cannot open file \"" + dialogFile + "\". No such file or directory", 2,
                          "LoadDialogFile");
    if (!FileExistsAnsi(dialogFile + ".kstf"))
        throw EngineError("Cannot open file \"" + dialogFile + ".kstf\". No such file or directory",
                          2, "LoadDialogFile");
    if (std::find(registry.begin(), registry.end(), upper) == registry.end())
        registry.push_back(upper);
    return 0;
}

void FreeDialogRuntime() {
    registry.clear();
}

int LoadedDialogCount() {
    return static_cast<int>(registry.size());
}

} // namespace kst
