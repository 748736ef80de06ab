// What "Apply Changes" shares with the package-described statements (package_statements.cpp).
#pragma once

#include <string>

namespace kst {

/// Fetches a media block before a statement hands its work to the package (build mode 2). When
/// the fetch fails, shows its message (unless silent), ends the script as if it had run out of
/// statements and answers false.
bool FetchMediaOrEndScript(const std::string& blockName);

} // namespace kst
