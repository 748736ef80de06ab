// Group administration pages and posts of the server. The per-group array groupPages is sized
// to the group numbers in use and emptied whenever groups change.
#include "ModGroupHTML.h"

#include "dao/dao.h"

void loadGroupArray() {
    auto rs = dbMain->OpenRecordset("Select [igroupid] from [groups] order by [igroupid]");
    long long highest = -1;
    while (!rs->isEOF()) {
        highest = std::max(highest, rs->Fields(0).Value().toLong());
        rs->MoveNext();
    }
    rs->Close();
    // A new vector: every slot is emptied, also those below the old bound.
    groupPages = std::vector<std::string>(static_cast<size_t>(highest < 0 ? 5 : highest + 5) + 1);
}
