// Which script values are secrets (passwords), and the masked forms that the engine writes
// where it would otherwise show or keep them: the setup log, the installer's property dump, the
// property handoff file and the recorded package properties of the engine cache.
//
// A variable is secret when its name holds PASS or PWD (in any case), when a dialog binds it to
// a password edit, or when a statement takes it as a password (the password argument of "Run
// Program As"). Marks last for the whole process: the dialogs are loaded before the script runs.
#pragma once

#include <string>
#include <string_view>

namespace kst {

class TextList;

/// What a secret value is written as.
inline constexpr std::string_view kMaskedValue = "**********";

/// Marks a variable (name as a statement or dialog names it, "$" signs allowed) as secret.
void MarkSecretVariable(std::string_view name);
/// Whether the variable holds a secret.
bool IsSecretVariable(std::string_view name);
/// Whether the text refers to a secret variable ($NAME$), also through the values of the
/// variables it refers to.
bool ReferencesSecretVariable(std::string_view text);
/// Marks the variables that the script's statements take as passwords.
void MarkScriptSecrets(const TextList& names, const TextList& ids);
/// The comma text of every variable (as SerializeVariables) with secret values masked.
std::string MaskedVariablesText();

} // namespace kst
