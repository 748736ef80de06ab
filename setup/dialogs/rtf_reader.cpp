// The rich-text reader (see rtf_reader.h).
#include "dialogs/rtf_reader.h"

#include "text/code_page.h"

#include <cctype>
#include <charconv>
#include <optional>

namespace kst {
namespace {

/// The deepest nesting whose formatting is kept; deeper groups share the innermost state.
constexpr size_t kMaxDepth = 128;

/// The destinations whose text is not shown.
constexpr std::string_view kSkipped[] = {
    "fonttbl",   "colortbl",  "stylesheet",        "info",     "pict",      "header",
    "footer",    "headerl",   "headerr",           "footerl",  "footerr",   "footnote",
    "listtable", "fldinst",   "listoverridetable", "rsidtbl",  "generator", "themedata",
    "object",    "datastore", "latentstyles",      "xmlnstbl", "private",   "colorschememapping",
};

// A copy is pushed at each opening brace and popped at the closing one, which brings back the
// formatting outside the group. halfPoints counts half points as RTF's \fs does, so 24 is 12
// points.
struct GroupState {
    bool bold = false, italic = false, underline = false;
    int halfPoints = 24;
    int unicodeSkip = 1;  ///< characters that stand in for each \uN
    bool skipped = false; ///< inside a destination that is not shown
};

// Reads the text in one pass with the cursor at_. stack_ holds the state of each open group, and
// current_ collects the runs of the paragraph being read until \par hands it to paragraphs_.
class Reader {
  public:
    explicit Reader(std::string_view rtf) : in_(rtf) {}

    std::vector<RtfParagraph> read() {
        // This base state is never popped, because a pop needs more than one entry, so state()
        // always has a group to return.
        stack_.push_back(GroupState{});
        while (at_ < in_.size()) {
            const char c = in_[at_++];
            if (c == '{') {
                if (stack_.size() < kMaxDepth)
                    stack_.push_back(stack_.back());
                else
                    ++overflow_;
                pendingSkip_ = 0;
            } else if (c == '}') {
                if (overflow_ > 0)
                    --overflow_;
                else if (stack_.size() > 1)
                    stack_.pop_back();
                pendingSkip_ = 0;
            } else if (c == '\\') {
                control();
            } else if (c == '\r' || c == '\n') {
                // line breaks of the file are not text
            } else {
                // A plain byte is a character of the code page.
                character(fromCodePage(static_cast<unsigned char>(c)));
            }
        }
        // A last paragraph with no \par is kept only when it holds text.
        if (!current_.runs.empty()) paragraphs_.push_back(std::move(current_));
        return std::move(paragraphs_);
    }

  private:
    GroupState& state() { return stack_.back(); }

    void character(char32_t c) {
        if (pendingSkip_ > 0) {
            --pendingSkip_; // the stand-in of a \uN
            return;
        }
        if (state().skipped) return;
        const GroupState& s = state();
        // A new run starts whenever the formatting differs from the last run: "a{\b b}c" gives
        // three runs.
        if (current_.runs.empty() || current_.runs.back().bold != s.bold ||
            current_.runs.back().italic != s.italic ||
            current_.runs.back().underline != s.underline ||
            current_.runs.back().halfPoints != s.halfPoints)
            current_.runs.push_back({"", s.bold, s.italic, s.underline, s.halfPoints});
        current_.runs.back().text += fromCodePoints(std::u32string(1, c));
    }

    void paragraph() {
        if (state().skipped) return;
        // An empty paragraph is kept as well, so "\par\par" leaves a blank line between texts.
        paragraphs_.push_back(std::move(current_));
        current_ = {};
    }

    void control() {
        // A backslash at the very end of the input is ignored.
        if (at_ >= in_.size()) return;
        const char c = in_[at_];
        if (!std::isalpha(static_cast<unsigned char>(c))) {
            ++at_;
            switch (c) {
            case '\'': { // a character of the code page in two hexadecimal digits
                unsigned byte = 0;
                const char* begin = in_.data() + at_;
                const size_t n = std::min<size_t>(2, in_.size() - at_);
                // At most two hex digits are read, and the cursor moves over just those that
                // parsed. With no hex digit from_chars returns its start, so nothing is taken and
                // the following bytes are read as text.
                auto [end, ec] = std::from_chars(begin, begin + n, byte, 16);
                at_ += static_cast<size_t>(end - begin);
                if (ec == std::errc()) character(fromCodePage(byte));
                break;
            }
            case '\\':
            case '{':
            case '}':
                character(static_cast<char32_t>(c));
                break;
            case '~':
                character(0xA0);
                break;
            case '_':
                character('-');
                break;
            case '*':
                // The flag lives in the current group's state, so it ends at that group's closing
                // brace.
                state().skipped = true; // a destination the reader may not know
                break;
            case '\r':
            case '\n':
                // A backslash followed by a line break counts as \par.
                paragraph();
                break;
            default: // "\-" (optional hyphen) and symbols without text
                break;
            }
            return;
        }
        // A control word is letters followed by an optional parameter: a '-' or digit, then
        // digits. "\fs28 " gives fs with 28, and the space after it is taken with the word.
        const size_t start = at_;
        while (at_ < in_.size() && std::isalpha(static_cast<unsigned char>(in_[at_])))
            ++at_;
        const std::string_view word = in_.substr(start, at_ - start);
        std::optional<int> param;
        const size_t digits = at_;
        if (at_ < in_.size() &&
            (in_[at_] == '-' || std::isdigit(static_cast<unsigned char>(in_[at_]))))
            ++at_;
        while (at_ < in_.size() && std::isdigit(static_cast<unsigned char>(in_[at_])))
            ++at_;
        if (at_ > digits) {
            int v = 0;
            // A parameter that does not parse, such as a lone "-" or a number too large for int,
            // leaves param empty, and the word then acts as if it had none.
            if (std::from_chars(in_.data() + digits, in_.data() + at_, v).ec == std::errc())
                param = v;
        }
        if (at_ < in_.size() && in_[at_] == ' ') ++at_; // the delimiter belongs to the word
        controlWord(word, param);
    }

    void controlWord(std::string_view w, std::optional<int> param) {
        GroupState& s = state();
        // A toggle is on with no parameter or any nonzero one, so "\b0" turns bold off.
        const bool on = !param || *param != 0;
        if (w == "par") {
            paragraph();
        } else if (w == "line") {
            character(0x2028);
        } else if (w == "tab") {
            character('\t');
        } else if (w == "b") {
            s.bold = on;
        } else if (w == "i") {
            s.italic = on;
        } else if (w == "ul") {
            s.underline = on;
        } else if (w == "ulnone") {
            s.underline = false;
        } else if (w == "plain") {
            s.bold = s.italic = s.underline = false;
            s.halfPoints = 24;
        } else if (w == "fs") {
            if (param && *param > 0) s.halfPoints = *param;
        } else if (w == "uc") {
            if (param && *param >= 0) s.unicodeSkip = *param;
        } else if (w == "u") {
            if (param) {
                const int code = *param < 0 ? *param + 65536 : *param;
                character(static_cast<char32_t>(code));
                pendingSkip_ = s.unicodeSkip;
            }
        } else if (w == "emdash") {
            character(0x2014);
        } else if (w == "endash") {
            character(0x2013);
        } else if (w == "bullet") {
            character(0x2022);
        } else if (w == "lquote") {
            character(0x2018);
        } else if (w == "rquote") {
            character(0x2019);
        } else if (w == "ldblquote") {
            character(0x201C);
        } else if (w == "rdblquote") {
            character(0x201D);
        } else if (w == "bin") {
            // \binN passes over N bytes of binary data, but never past the end of the input.
            at_ += std::min<size_t>(param && *param > 0 ? size_t(*param) : 0, in_.size() - at_);
        } else {
            // Other control words are ignored, except the destinations in kSkipped, which hide
            // their group's text.
            for (std::string_view skipped : kSkipped)
                if (w == skipped) s.skipped = true;
        }
    }

    std::string_view in_;
    size_t at_ = 0;
    std::vector<GroupState> stack_;
    size_t overflow_ = 0; ///< groups opened beyond kMaxDepth and not closed yet
    int pendingSkip_ = 0; ///< stand-in characters of the last \uN still to pass over
    RtfParagraph current_;
    std::vector<RtfParagraph> paragraphs_;
};

} // namespace

bool IsRtf(std::string_view text) {
    // Text shorter than five characters gives a shorter substring and so false.
    return text.substr(0, 5) == "{\\rtf";
}

std::vector<RtfParagraph> ReadRtf(std::string_view rtf) {
    return Reader(rtf).read();
}

} // namespace kst
