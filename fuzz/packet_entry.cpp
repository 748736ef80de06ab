// Fuzz target: the server's packet entry on a small fixture database, as the listener hands it
// requests. The input's first byte picks the client (a guest or a logged-in user of some
// level); the rest is the packet. Failures of a request end in the request error trap, so the
// entry itself must never fail, and it answers at most once.
#include "http/page_client.h"
#include "routing/packet.h"
#include "routing/route_handlers.h"
#include "state/database.h"
#include "state/globals.h"

#include "crypto/password.h"
#include "dao/dao.h"
#include "shipdb/shipdb.h"

#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <unistd.h>

namespace {

namespace fs = std::filesystem;

/// A client that keeps nothing but whether it was answered and closed.
class Client : public PageClient {
  public:
    explicit Client(std::string address) : address_(std::move(address)) {}
    std::string Address() const override { return address_; }
    void Send(std::string) override {
        if (closed_) std::abort(); // nothing may go out after the close
    }
    void CloseConnection() override { closed_ = true; }

  private:
    std::string address_;
    bool closed_ = false;
};

/// The fixture: a machine and a program folder of their own, removed when the process ends.
void setUp() {
    static const fs::path root =
        fs::temp_directory_path() / ("bvs-fuzz-packet-" + std::to_string(::getpid()));
    fs::remove_all(root);
    fs::create_directories(root / "prog" / "graphics");
    ::setenv("BVS_MACHINE", root.c_str(), 1);
    std::atexit([] {
        std::error_code ec;
        fs::remove_all(root, ec);
    });
    setProgramFolder(root / "prog");
    ServerSettings& s = serverSettings;
    s.IPaddress = "127.0.0.1";
    s.Port = "8080";
    s.linkHostText = "127.0.0.1:8080";
    s.maxLogBytes = 256 * 1024;
    bvs::shipdb::createMainDatabase(root / "prog" / "bvs2k.mdb", "dbpw", "adminpw");
    openMainDatabase(root / "prog", "dbpw", true);
    dbMain->Execute("INSERT INTO usertable (suserlogin, supassword, sufirstname, sulastname, "
                    "iugroup, iusecuritylevel, slastipaddress) VALUES ('u', ' ', 'F', 'L', 1, 4, "
                    "'127.0.0.4')");
    dbMain->Execute("INSERT INTO status (iuserid, iStatus) VALUES (last_insert_rowid(), 2)");
    dbMain->Execute("UPDATE usertable SET slastipaddress = '127.0.0.6' WHERE suserlogin = 'admin'");
    openMainDatabase(root / "prog", "dbpw", true);
    loadColours();
    loadGroupArray();
    installStatusBoardRoutes(routeHandlers());
    // The real hash takes tens of milliseconds; the fixture's comparison is instant.
    setPasswordCheck([](std::string_view password, std::string_view) {
        return password == "adminpw" ? bvs::crypto::PasswordCheck::Match
                                     : bvs::crypto::PasswordCheck::Mismatch;
    });
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    static const bool ready = (setUp(), true);
    (void)ready;
    if (size == 0) return 0;
    static const char* const kClients[] = {"127.0.0.9", "127.0.0.4", "127.0.0.6"};
    Client client(kClients[data[0] % 3]);
    handlePacket(client, std::string_view(reinterpret_cast<const char*>(data) + 1, size - 1));
    return 0;
}
