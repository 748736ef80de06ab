// kstpkg's patch builder: the patch (msi/patch.h) that turns one build of a product's package
// into another. It carries every row of the new package that the old one lacks or holds
// differently (file data included), and a _PatchDelete row for every row the new package no
// longer has. Both packages must be of the same product (the same ProductCode); the patch
// names that product as its target, with the older package's ProductVersion as the version it
// updates. The new package's own package code is not carried: the installed product keeps its
// own.
#pragma once

#include <filesystem>
#include <string>

namespace kstpkg {

/// Writes the patch from `oldPackage` to `newPackage` to `out` with the patch code `code`;
/// throws std::runtime_error for packages it cannot compare.
void buildPatch(const std::filesystem::path& oldPackage, const std::filesystem::path& newPackage,
                const std::filesystem::path& out, const std::string& code);

} // namespace kstpkg
