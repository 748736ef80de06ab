// A small reader of rich text (RTF) for the read-me and licence texts of the rich-text control:
// paragraphs of runs with bold, italic, underline and a size. It knows groups, \par, \line,
// \tab, \b, \i, \ul, \ulnone, \plain, \fs, the character escapes \'hh (Windows-1252) and \uN
// (with \ucN), and a few typographic symbols; font, colour and style tables, document
// information, pictures, field instructions and every "\*" group are skipped, and so is any
// control word it does not know. Nesting is kept on an explicit stack of bounded depth, so no
// text can exhaust the reader.
#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace kst {

/// A stretch of text in one format.
struct RtfRun {
    std::string text; ///< UTF-8; a line break inside a paragraph is U+2028
    bool bold = false;
    bool italic = false;
    bool underline = false;
    int halfPoints = 24; ///< the font size in half points (12 pt unless the text says)

    bool operator==(const RtfRun&) const = default;
};

/// A paragraph: its runs in order.
struct RtfParagraph {
    std::vector<RtfRun> runs;

    bool operator==(const RtfParagraph&) const = default;
};

/// Whether a text is rich text (it begins with "{\rtf").
bool IsRtf(std::string_view text);
/// The paragraphs of a rich text; the text after the last \par is a paragraph of its own when
/// it holds anything.
std::vector<RtfParagraph> ReadRtf(std::string_view rtf);

} // namespace kst
