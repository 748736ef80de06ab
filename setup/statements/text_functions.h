// The computing core of the script's variable and text statements ("Parse String", "Replace
// String", "Convert Case", "Convert Path", "Extract Path", "Mathematics", the text-file, INI,
// environment and temporary-file statements), as functions over plain texts and files. The
// statement handlers read the arguments, call these and store the results in variables.
//
// Script text is UTF-8. Where a statement counts characters or changes letter case it works on
// code points, with the case rules of the Windows-1252 code page (text/code_page.h); character
// codes ("Mathematics" 11 and 12) are those of that page too. Windows path text (C:\...) reaches
// the file system through the machine's path mapping; a host path passes as it stands.
#pragma once

#include <cstdint>
#include <fstream>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace kst {

/// The two results of "Parse String".
struct ParsedText {
    std::string left;
    std::string right;
};

/// Splits `text` by `pattern` (a separator in modes 0 and 1, a character count in modes 2
/// and 3); trims both results when `trim`; searches without regard to case when `ignoreCase`.
ParsedText parseString(std::string_view text, std::string_view pattern, int mode, bool trim,
                       bool ignoreCase);

/// Replaces the first (or, with `all`, every) occurrence of `find` in `source`; occurrences do
/// not overlap and replaced text is not searched again.
std::string replaceString(std::string_view source, std::string_view find,
                          std::string_view replacement, bool ignoreCase, bool all);

/// One part of a path as "Extract Path" numbers them (0 file name ... 6 doubled backslashes
/// collapsed; any other number: the path itself).
std::string extractPathPart(std::string_view path, int part);

/// The long form of a path: double quotes and one trailing backslash removed, each existing
/// level spelled as the file system spells it; from the first missing level on, as written.
std::string longPathForm(std::string_view path);

/// Integer arithmetic of "Mathematics", with the generator state and the last result of the
/// run.
class Mathematics {
  public:
    /// Computes the result text of operation `operation` on the expanded operands; empty when
    /// an operand or the operation is no number, on division by zero, or on operation 11 with
    /// an empty text.
    std::string compute(std::string_view operandA, std::string_view operandB,
                        std::string_view operation);

  private:
    int32_t multiplier_ = 0; ///< generator multiplier (operation 13)
    int32_t increment_ = 0;  ///< generator increment (operation 13)
    int32_t state_ = 0;      ///< generator state (operations 14 and 15)
    int64_t last_ = 0;       ///< the last 64-bit result computed in this run
};

/// The lines of a text: split at CR LF, LF or CR; a break at the very end adds no empty line.
std::vector<std::string> splitTextLines(std::string_view content);

/// Reads a whole file into `content`; false when it cannot be read.
bool readWholeFile(const std::string& path, std::string& content);

/// "Write to Text File": loads the file's lines (a missing file has none), inserts `line` first
/// or appends it, and writes every line back ended by CR LF; a line holding CR LF becomes
/// several. Throws std::runtime_error when the file exists but cannot be read, so that it is
/// never replaced by the one line. Returns why the file could not be written ("" when it was).
std::string writeTextFileLine(const std::string& path, std::string_view line, bool atTop);

/// The file that "Read from Text File" keeps open between statements.
class TextFileReader {
  public:
    /// The name of the open file, or empty.
    const std::string& fileName() const { return name_; }
    /// Opens `path` for reading, closing the previous file; false when it cannot be opened.
    bool open(const std::string& path);
    /// Closes the file and empties the name.
    void close();
    /// Whether the open file is at its end.
    bool atEnd();
    /// Reads the next line (its break removed).
    std::string readLine();

  private:
    std::string name_;   ///< the file's name as the script gave it
    std::ifstream file_; ///< the open file
};

/// Expands "%NAME%" references from the process environment as Windows does; a name that is
/// not set stays as written. Names are matched exactly, then without regard to case.
std::string expandEnvironmentStrings(std::string_view text);

/// Every entry of the process environment as NAME=VALUE, joined with "$NEWLINE$".
std::string environmentBlock();

/// Creates a new empty file "kst" + hexadecimal digits + ".tmp" in `folder` and returns its
/// full path; never opens an existing file or follows a link. Throws when no name is free.
std::string createTempFile(std::string_view folder);

/// The value of `key` in `section` of an INI file, as the system's profile reading gives it:
/// names compared without regard to case, blanks and one pair of enclosing quotes removed, at
/// most 259 characters; empty when anything is missing. A file named without a folder is
/// looked for in the Windows folder.
std::string readIniValue(std::string_view file, std::string_view section, std::string_view key);

} // namespace kst
