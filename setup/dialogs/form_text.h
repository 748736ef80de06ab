// The text form of the dialog files: a tree of objects, each with its name, its class and its
// properties in file order, read without any knowledge of the classes. What the objects and
// properties mean is the loader's business (dialogs/dialog_controls.h).
//
//   object     := ("object"|"inherited"|"inline") Name [":" Class] ["[" int "]"]
//                 {property} {object} "end"
//   property   := Name{"."Name} "=" value
//   value      := int | hex ("$FF") | float | string | ident | set | list | collection | binary
//   string     := part {"+" part};  part := ("'" chars "'" | "#" digits)+
//   set        := "[" [ident {"," ident}] "]"      list := "(" {value} ")"
//   collection := "<" {"item" {property} "end"} ">"   binary := "{" hex digits "}"
//
// Line breaks are white space. Files are UTF-8 (a byte-order mark is skipped); inside a quoted
// part '' is a quote, and #nnn (or #$hh) is the Unicode character with that code.
#pragma once

#include <cstdint>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

namespace kst {

/// A dialog file that cannot be read: the message names the file and the line.
class FormError : public std::runtime_error {
  public:
    FormError(const std::string& file, int line, const std::string& what)
        : std::runtime_error(file + ":" + std::to_string(line) + ": " + what), line_(line) {}
    int line() const { return line_; }

  private:
    int line_; ///< the line the finding is on
};

struct FormProperty;

/// One property value as the file writes it.
struct FormValue {
    enum class Kind { Integer, Float, String, Identifier, Set, List, Collection, Binary };
    Kind kind = Kind::Integer;
    std::int64_t integer = 0;             ///< Integer
    double number = 0;                    ///< Float
    std::string text;                     ///< String, Identifier, Float as written, Binary bytes
    std::vector<std::string> identifiers; ///< Set
    std::vector<FormValue> items;         ///< List
    std::vector<std::vector<FormProperty>> collection; ///< Collection: the items' properties
    int line = 0;                                      ///< where the value begins

    /// The value as the text a property holds at run time: integers in decimal, identifiers and
    /// strings as they are, sets as "[a,b]", a list of strings as its lines joined by CR LF.
    std::string asText() const;
    /// The strings of a list value (each item as text).
    std::vector<std::string> lines() const;
};

struct FormProperty {
    std::string name; ///< as written, dotted ("Font.Name")
    FormValue value;
    int line = 0;
};

struct FormObject {
    std::string name;      ///< may be empty
    std::string className; ///< may be empty (the root's class is not checked)
    int line = 0;          ///< the line of "object"
    std::vector<FormProperty> properties;
    std::vector<FormObject> children;
};

/// Reads the whole text; `file` names it in findings. Throws FormError.
FormObject ReadFormText(std::string_view text, const std::string& file);

/// Reads a dialog file from a host path. Throws FormError (also when it cannot be opened).
FormObject ReadFormFile(const std::string& hostPath, const std::string& shownName);

} // namespace kst
