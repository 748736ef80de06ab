// The machine's top-level windows: those our programs register while they run, each as one file
// <root>/windows/<pid>.<n> holding its class and title on two lines. A close request for a
// window is the file <root>/windows/<pid>.<n>.close, which the window's program watches and
// answers with a close event (platform/ui/window_registration.h). Entries of programs that have
// ended are passed over and removed.
#pragma once

#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

namespace bvs::windows {

struct Window {
    std::string id; ///< "<pid>.<n>"
    std::string className;
    std::string title;
};

/// The folder of the table (created when missing).
std::filesystem::path tableFolder();
/// Registers a window of this process; returns its id.
std::string registerWindow(std::string_view className, std::string_view title);
/// Changes the title of a registered window.
void retitleWindow(std::string_view id, std::string_view title);
/// Removes a window of the table (and a close request for it).
void unregisterWindow(std::string_view id);
/// The windows of running programs, oldest entry first.
std::vector<Window> listWindows();
/// Asks the window's program to close it; false when the window is not registered.
bool requestClose(std::string_view id);
/// The close-request file of a window.
std::filesystem::path closeRequestFile(std::string_view id);

} // namespace bvs::windows
