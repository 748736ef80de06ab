// The administration pages' test server: the status board's test server (board_support.h) with
// a user of every level in both groups, each logged in from 127.0.<group>.<level>, so that a
// request from that address plays that user. The server's re-initialisation reopens the
// database and grooms it, as the start-up does, and counts its runs. Helpers read what a
// message page says and take a fingerprint of the rows a refused request must leave alone.
#pragma once

#include "board_support.h"
#include "page_kit_support.h"
#include "state/grooming.h"

#include <string>
#include <vector>

namespace bvs::test {

/// The address a user of `level` in `group` is logged in from.
inline std::string userAddress(int group, int level) {
    return "127.0." + std::to_string(group) + "." + std::to_string(level);
}

class AdminServer : public BoardServer {
  protected:
    void SetUp() override {
        BoardServer::SetUp();
        // The board's users hold levels 1, 2 and 3 of group 1 and 2, 3 and 6 of group 2; the
        // others are added, and Hal (level 6, group 2) logs in.
        struct Extra {
            int group, level;
        };
        for (Extra e : {Extra{1, 3}, Extra{1, 4}, Extra{1, 5}, Extra{1, 6}, Extra{2, 1},
                        Extra{2, 4}, Extra{2, 5}}) {
            const std::string tag = std::to_string(e.group) + std::to_string(e.level);
            dbMain->Execute("INSERT INTO usertable (suserlogin, supassword, sufirstname, "
                            "sulastname, iugroup, iusecuritylevel, slastipaddress) "
                            "VALUES (?, ' ', ?, ?, ?, ?, ?)",
                            {"g" + tag, "First" + tag, "Level" + tag, e.group, e.level,
                             userAddress(e.group, e.level)});
        }
        dbMain->Execute("UPDATE usertable SET slastipaddress = ? WHERE iuserid = 7",
                        {userAddress(2, 6)});
        setServerReinitialisation([this] {
            ++reinitialisations;
            openMainDatabase(folder, "", serverSettings.Lastfirst);
            loadGroupArray();
            groomRecordsets([](const std::string&) {});
        });
        reinitialiseServer();
        reinitialisations = 0;
    }

    void TearDown() override {
        setServerReinitialisation({});
        BoardServer::TearDown();
    }

    /// The user id of a login name (0 when none has it).
    int idOf(const std::string& login) {
        auto rs =
            dbMain->OpenRecordset("SELECT iuserid FROM usertable WHERE suserlogin = ?", {login});
        return rs->isEOF() ? 0 : static_cast<int>(rs->Fields(0).Value().toLong());
    }

    /// One value of the first row of a query ("<none>" without a row).
    std::string valueOf(const std::string& sql, const std::vector<dao::Variant>& params = {}) {
        auto rs = dbMain->OpenRecordset(sql, params);
        return rs->isEOF() ? "<none>" : rs->Fields(0).Value().text();
    }

    /// Every row of the user, group and status tables, as one text.
    std::string fingerprint() {
        std::string out;
        for (const char* table : {"usertable", "groups", "status"}) {
            auto rs = dbMain->OpenRecordset(std::string("SELECT * FROM ") + table);
            for (; !rs->isEOF(); rs->MoveNext()) {
                out += table;
                for (int i = 0; i < rs->FieldCount(); ++i)
                    out += "|" + rs->Fields(i).Value().text();
                out += "\n";
            }
        }
        return out;
    }

    /// A form post to the group board's address, as the forms send them.
    Reply postForm(const std::string& body, const std::string& from) {
        return post("000000041.htm", body, from);
    }

    /// The text of a message page: what stands between its font tag and the break after it.
    static std::string messageOf(const Reply& reply) {
        static const std::string open =
            "<font face=\"Arial,Helvetica,Sans Serif\" size=3 color=Black>";
        const size_t at = reply.body.find(open);
        if (at == std::string::npos) return "<no message page>";
        const size_t from = at + open.size();
        return reply.body.substr(from, reply.body.find("<br><P>", from) - from);
    }

    int reinitialisations = 0; ///< runs of the server's re-initialisation since the set-up
};

} // namespace bvs::test
