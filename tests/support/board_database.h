// The board's main database as tests look into it.
#pragma once

#include "crypto/password.h"
#include "dao/dao.h"

#include <filesystem>
#include <string>
#include <string_view>

namespace bvs::test {

/// Whether the administrator `admin` of the main database `file`, opened with `key` ("" for a
/// file without one), has the password `password`.
inline bool adminPasswordIs(const std::filesystem::path& file, std::string_view key,
                            std::string_view password) {
    auto ws = dao::CreateWorkspace("", "admin", "");
    bool matches = false;
    {
        auto admin =
            ws->OpenDatabase(file, false, true,
                             key.empty() ? std::string() : ";pwd=" + std::string(key))
                ->OpenRecordset("SELECT supassword FROM usertable WHERE suserlogin = 'admin'");
        matches = crypto::checkPassword(password, admin->Fields(0).Value().text()) ==
                  crypto::PasswordCheck::Match;
    }
    ws->Close();
    return matches;
}

} // namespace bvs::test
