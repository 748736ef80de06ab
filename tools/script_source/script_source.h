// The readable script source that kstpack compiles into a setup and kstpkg turns into its
// package: plain text, one paragraph (lines between blank lines) per statement, and header
// paragraphs with the script's values. A line that begins with "#" is a comment.
//
//   product: {6F1D9C52-...}        product GUID (required)
//   state: {0A6C...}               state GUID, the revision of this build (required)
//   title: BVS                     title; also publisher:, contact:, help-link:, update-info:,
//                                  comments:, version:, language: (default English),
//                                  language-choice: (default FALSE), build-mode: (default 1)
//   plugin: NAME                   a plug-in statement name (repeatable)
//   compiler-variable: NAME=VALUE  (repeatable)
//   component-size: NAME=BYTES     a component's size, which the pages show as the space the
//                                  installation needs (repeatable; default
//                                  QZEH-PREDEF-COMPONENT=0, shown as "0 bytes")
//   media-password: BLOCK=PASSWORD a web media block's password (clear; kstpack scrambles it)
//   web-media-file: BLOCK|FILE|TARGET
//   row: Table|Column=value|...    a row for the package (kstpkg), in addition to the derived
//
//   statement: Display Dialog      starts a statement paragraph: its name
//   flag: C                        optional flag ("C" comments the statement out)
//   id: {GUID}                     optional; else derived from the product GUID and the index
//   package: 0000002A              optional package id (eight hexadecimal digits); "-" leaves
//                                  a package-described statement without one on purpose
//   media: OFFLINE\                optional media block
//   | Welcome                      argument lines in order: the text after "| " ("|" alone is
//   |                              an empty argument); a statement without "|" lines has no
//                                  argument block
//
// Text after "key: " and "| " is taken exactly, blanks included. What the compiled form cannot
// carry is refused with the source line: a line break (CR) inside a line, a list item that is
// exactly "$" (an argument "$" is fine), an argument "$DOLLAR$" or "$WILD_DOLLAR$".
#pragma once

#include <array>
#include <stdexcept>
#include <string>
#include <utility>
#include <vector>

namespace kst::source {

/// A source that cannot be read: the message names the file and, where there is one, the line.
struct SourceError : std::runtime_error {
    using std::runtime_error::runtime_error;
};

struct Statement {
    std::string name, flag, id, package, media;
    bool noPackage = false; ///< "package: -"
    std::vector<std::string> arguments;
    bool hasArguments = false;
    int line = 0; ///< the line of "statement:"
};

/// A "row:" line: the text after "row: " and its line.
struct RawRow {
    std::string text;
    int line = 0;
};

struct ScriptSource {
    std::string file;
    std::string product, state, title, publisher, contact, helpLink, updateInfo, comments, version;
    std::string language = "English", languageChoice = "FALSE";
    int buildMode = 1;
    std::vector<std::string> plugins;
    std::vector<std::pair<std::string, std::string>> compilerVariables;
    std::vector<std::pair<std::string, std::string>> componentSizes; ///< default one predefined
    std::vector<std::pair<std::string, std::string>> mediaPasswords;
    std::vector<std::array<std::string, 3>> webMediaFiles;
    std::vector<RawRow> rows;
    std::vector<Statement> statements; ///< every statement has its id (given or derived)

    /// "<file>:<line>: <message>".
    [[noreturn]] void fail(int line, const std::string& message) const;
};

/// Reads and checks a script source.
ScriptSource readScriptSource(const std::string& file);

/// A GUID derived from a seed text and a number (FNV-1a, two seeds), so that the same source
/// always gives the same GUIDs.
std::string derivedGuid(const std::string& seed, int index);

} // namespace kst::source
