// The engine's own user-facing texts (`StubMessages`, entries 1 to 94, English until a language
// file replaces them), the wizard caption and the processor affinity of the engine process.
#pragma once

#include <string>

namespace kst {

/// The current text of message-table entry `entry` (1 to 94); "" outside the table.
std::string StubMessage(int entry);
/// Replaces the text of one entry (the language file's reader uses it).
void SetStubMessage(int entry, std::string text);

/// Reads a language file into the message table.
void LoadLanguageFile(const std::string& hostPath);

/// The TITLE variable as last read by the executor.
extern std::string CaptionTitle;
/// Set while QZEHLOGO is exactly "TRUE": the caption is the title alone.
extern bool WizardCaptionPlain;

/// The wizard caption: the title alone, or title + " - Kestrane Wizard", or "Kestrane Wizard".
std::string GetWizardCaption();
/// " - Kestrane Wizard".
std::string GetWizardCaptionSuffix();

/// Restricts the engine process to the processors of `mask`; 0 when the system refuses.
int SetAffinityMask(unsigned long mask);

} // namespace kst
