// The fetch of a statement's media block (see statement_media.h). The web media blocks are not
// fetched yet: every block fails as a failed download or copy does.
#include "engine/statement_media.h"

#include "engine/errors.h"
#include "engine/messages.h"
#include "engine/text_helpers.h"

namespace kst {

void FetchStatementMedia(const std::string& blockName) {
    const int entry = sameText(blockName, "OFFLINE\\") ? 12 : 14;
    throw EngineError(StubMessage(entry), 0, "FetchStatementMedia");
}

} // namespace kst
