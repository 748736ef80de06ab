// The setup engine's own texts and the helpers around them: the translatable message table
// StubMessages (entries 1 to 94, English until a language file replaces them), the language
// file reader, the language-name and language-identifier table, the wizard caption, the
// processor affinity and the two virtual-machine probes.
//
// The language file is plain UTF-8 text, one entry text per line: a first block of 115 lines,
// then any number of blocks each headed by a line with the language's English name. Every block
// read overwrites the entries it maps, so the table ends with the first block whose name is the
// user's language, or with the last block when none is.
#pragma once

#include <array>
#include <filesystem>
#include <istream>
#include <string>
#include <string_view>

namespace kst {

/// Number of lines in one block of the language file.
inline constexpr int kLanguageBlockLines = 115;

/// The message table: StubMessages[1] to StubMessages[94]; entry 0 is unused and empty.
extern std::array<std::string, 95> StubMessages;

/// The title shown in window captions (the TITLE variable, re-read before each statement).
extern std::string CaptionTitle;
/// Set while QZEHLOGO is exactly "TRUE": captions show the title alone.
extern bool WizardCaptionPlain;

/// The current text of entry `entry` (1 to 94); "" outside the table.
std::string StubMessage(int entry);
/// Replaces the text of one entry; entries outside 1 to 94 are ignored.
void SetStubMessage(int entry, std::string text);
/// Puts the built-in English texts back into every entry (process start state).
void RestoreBuiltInMessages();

/// Reads the next 115 lines of an open language file into the table by the block's line-to-entry
/// mapping. A block cut short by the end of the file changes nothing and answers false, so that a
/// stray line at the end of a file cannot blank the table.
bool ReadMessageBlock(std::istream& file);

/// Reads a language file: the first block, then named blocks until the one of the user's
/// language. A file that cannot be opened changes nothing.
void LoadLanguageFile(const std::filesystem::path& path);

/// The Windows language identifier, as decimal text, of a listed language name (compared
/// upper-cased); "1033" for any other name.
std::string LanguageNameToLCID(std::string_view name);

/// The listed name of a language identifier; for an unlisted identifier the name of its language
/// when that language is listed under another identifier (3079, German as used in Austria, gives
/// "German"); else the empty text (2057, English as used in Britain, gives "").
std::string LCIDToLanguageName(unsigned lcid);

enum class LocaleKind { User, System };
enum class LocaleField { Language, DefaultLanguage };

/// The Windows language identifier of the user's or the system's locale; 0 when it cannot be
/// read. The user's locale is the first of LC_ALL, LC_MESSAGES and LANG that is set; the
/// system's is LANG. "C" and "POSIX" are English (1033). Both fields give the same identifier.
unsigned GetDefaultLangID(LocaleKind kind, LocaleField field);

/// The Windows language identifier of a POSIX locale name such as "de_AT.UTF-8"; 0 when the
/// language is not known.
unsigned LocaleNameToLangID(std::string_view locale);

/// The caption of the engine's windows: the title alone while WizardCaptionPlain, else the title
/// followed by " - Kestrane Wizard", or "Kestrane Wizard" when there is no title.
std::string GetWizardCaption();

/// " - Kestrane Wizard", the suffix of the dialog captions.
std::string GetWizardCaptionSuffix();

/// Restricts the engine process to the processors of `mask`; nonzero on success, 0 when the
/// system refuses or offers no such function.
int SetAffinityMask(unsigned long mask);

/// Whether the engine runs inside a VMware virtual machine (read from the firmware's tables).
bool IsInsideVMware();

/// Whether the engine runs inside a Microsoft Virtual PC (or Hyper-V) virtual machine.
bool IsInsideVirtualPC();

} // namespace kst
