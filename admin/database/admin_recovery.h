// The administrator recovery (`RecreateAdmin`): when nobody can administer the board any more,
// it promotes a user to the highest level, or gives administrators the reset password.
//
// The guest account `anonymous` is never offered: the server never checks its password, so as
// an administrator it would hand every visitor the whole board.
#pragma once

#include <functional>
#include <stdexcept>
#include <string>
#include <string_view>

namespace bvs::dao {
class Database;
}

namespace bvs::admin {

/// Asks the question of one offer; gives ui::IDYES, ui::IDNO or ui::IDCANCEL.
using RecoveryQuestion = std::function<int(const std::string& text)>;

/// The reset password is empty: giving it to an administrator would let anyone log in as one.
class EmptyResetPassword : public std::runtime_error {
  public:
    using std::runtime_error::runtime_error;
};

/// Without a user of level 6, offers the users one by one from the highest level down; the
/// first one answered Yes becomes level 6 and nobody else is offered, Cancel ends the offers.
/// With users of level 6, offers each of them in turn the reset password, stored as the server
/// stores passwords; Cancel ends the offers. Raises EmptyResetPassword, before anything is
/// asked, when there are administrators and `resetPassword` is empty. The changes answered Yes
/// are saved one by one as they are made.
void recoverAdministrator(dao::Database& main, std::string_view resetPassword,
                          const RecoveryQuestion& ask);

} // namespace bvs::admin
