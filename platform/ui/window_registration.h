// Registration of a program's top-level windows in the machine's window table
// (platform/windows/window_table.h), so that other programs (a setup's "Terminate Program") can
// find them by class and title and ask them to close.
#pragma once

#include <string>

class QWidget;

namespace bvs::ui {

/// Keeps `window` in the window table while it is shown, under `className` and its title (which
/// the entry follows). A close request for it closes the window as a user's close would, so its
/// own close handling may still refuse; the request is removed either way. The registration
/// lives as long as the window and leaves the table when the window is hidden or destroyed.
void RegisterWindow(QWidget& window, const std::string& className);

} // namespace bvs::ui
