// Installer properties and formatted text. Property names compare case-sensitively, as the
// installer's do; setting a property to "" removes it. Formatted text replaces
//   [NAME]   by the property's value ("" when it is not set),
//   [#File]  by the installed path of a file row, [$Component] by a component's folder,
//   [\c]     by the character c itself, [~] by a NUL (the separator of multi-strings);
// a "[" without its "]" stays as written, and so does "[]". Values are not formatted again.
#pragma once

#include <functional>
#include <map>
#include <set>
#include <string>
#include <string_view>

namespace bvs::msi {

class Properties {
  public:
    /// The value, "" when not set.
    std::string get(std::string_view name) const;
    bool has(std::string_view name) const { return values_.count(name) > 0; }
    /// Sets a value; "" removes the property.
    void set(std::string_view name, std::string_view value);
    const std::map<std::string, std::string, std::less<>>& all() const { return values_; }

  private:
    std::map<std::string, std::string, std::less<>> values_; ///< name -> value
};

/// The names listed in the property MsiHiddenProperties (separated by ";"): their values are
/// never written to a log or kept in an install record.
std::set<std::string> hiddenProperties(const Properties& properties);

/// Where formatted text finds the paths of files and components.
struct FormatLookups {
    std::function<std::string(std::string_view fileKey)> file;
    std::function<std::string(std::string_view componentKey)> component;
};

/// The text with its bracketed references replaced.
std::string formatText(std::string_view text, const Properties& properties,
                       const FormatLookups& lookups = {});

} // namespace bvs::msi
