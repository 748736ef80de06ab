// The media a statement needs before it runs, in a setup built for the web (build mode 2): the
// installing statements ("Install Files", "Install Assembly", "Install ODBC Driver", "Install
// Service") fetch the media block their script line names, and "Apply Changes" fetches the
// block "OFFLINE\" (the media that travels with the setup), just before they hand their work
// to the package.
#pragma once

#include <string>

namespace kst {

/// Makes the media block `blockName` ("OFFLINE\" or a web media block name followed by "\")
/// present in the data folder, with the state the last "Web Media Block" statement left.
/// Raises EngineError with the message the caller shows when the block cannot be fetched.
void FetchStatementMedia(const std::string& blockName);

} // namespace kst
