// The dialog runtime's entry points that the start-up road calls: it prepares the runtime for
// the support folder and preloads every dialog the script can display.
//
// Until the wizard dialogs are built, a dialog counts as loaded when its dialog file
// (name + ".dfm") and its rule file (dialog file + ".kstf") exist; a missing one fails the load.
#pragma once

#include <string>

namespace kst {

/// Prepares the runtime for dialogs from `supportFolder` and starts an empty registry.
void InitDialogRuntime(const std::string& supportFolder);
/// Loads one dialog under `key` (the statement index as decimal text); raises a failure when
/// the dialog file or its rule file is missing. Gives a window handle (0 until dialogs exist).
long LoadDialogFile(const std::string& key, const std::string& dialogFile);
/// The dialog file of a dialog name: the support folder + name + ".dfm".
std::string DialogFileName(const std::string& dialogName);
/// Frees every loaded dialog.
void FreeDialogRuntime();
/// The number of dialogs loaded.
int LoadedDialogCount();

} // namespace kst
