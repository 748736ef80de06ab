// Preparing a dialog before each showing: every control bound to a variable (its Hint) or with a
// role (its Tag) takes its caption, text, items, state or position from the script variables,
// and gets the handlers that write the user's input back. Captions, texts and item lists keep
// the text the dialog file (or its translation) gave them the first time, so that variable
// references in them ($TITLE$) are expanded afresh at every showing.
#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace kst {

/// Fills the controls of the dialog registered under `key` and attaches their handlers. Nothing
/// happens in silent runs. A bound track bar whose value is no integer raises a script error
/// (the dialog's handlers work again afterwards).
void PrepareDialog(const std::string& key);

/// The first text recorded for a control of a dialog file: its design text, or its translation
/// when a language was active. Keeps the first one; later calls change nothing.
void RememberTemplateText(std::string_view dialogFile, std::string_view control,
                          const std::string& currentText);
/// The recorded text of a control; empty when none.
std::string GetTemplateText(std::string_view dialogFile, std::string_view control);
/// The active language's text of a control; the recorded text when there is no translation.
std::string GetTranslatedText(std::string_view dialogFile, std::string_view control);
/// The text a control shows now by its recorded text: the translation when a language is
/// active, with its variables expanded; nothing when no text was recorded for the control.
std::optional<std::string> ExpandedTemplateText(std::string_view dialogFile,
                                                std::string_view control);
/// Forgets every recorded text (when the dialogs are freed).
void ForgetTemplateTexts();

/// Whether a script language is active (LANGUAGE is not empty).
bool LanguageActive();

/// A support file's text (read-me, licence): UTF-8, or Windows-1252 when the file is not valid
/// UTF-8; empty when it cannot be read.
std::string ReadSupportText(const std::string& path);

} // namespace kst
