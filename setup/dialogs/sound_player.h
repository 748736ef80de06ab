// The sounds of the dialogs: a sound file that a page's link names plays through Qt
// Multimedia's sound effect while the dialog goes on. One sound plays at a time; the next one
// stops it. A machine without a sound device plays nothing and says so in one setup-log line,
// never in a box.
#pragma once

#include <string>

namespace kst {

/// Starts playing a sound file (a host path) and returns at once. When the file is missing,
/// there is no sound device, or the file cannot be played, nothing plays and one setup-log
/// line names the file and the reason.
void PlaySoundFile(const std::string& hostPath);

} // namespace kst
