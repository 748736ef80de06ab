// The administration program's own connection to the main database `bvs2k.mdb` in its program
// folder (module BaseMode). It is opened at start-up and held while the program runs; nothing
// is read or written through it. The compactions close it and open it again; the other
// maintenance operations open connections of their own.
#pragma once

#include <filesystem>
#include <memory>

namespace bvs::dao {
class Database;
}

namespace bvs::admin {

class MainConnection {
  public:
    explicit MainConnection(std::filesystem::path programFolder);
    ~MainConnection();
    MainConnection(const MainConnection&) = delete;
    MainConnection& operator=(const MainConnection&) = delete;

    /// Opens bvs2k.mdb of the program folder through the engine's default workspace, shared and
    /// read/write, with the database password setting. Throws dao::Error (3024 missing file,
    /// 3031 wrong password) or the registry's std::runtime_error; the connection then stays
    /// closed.
    void openMainDatabase();
    /// Closes the connection (nothing happens when it is closed).
    void close();
    bool isOpen() const;
    const std::filesystem::path& programFolder() const { return folder_; }

  private:
    std::filesystem::path folder_;      ///< the folder holding the program and the databases
    std::shared_ptr<dao::Database> db_; ///< the open connection, or none
};

} // namespace bvs::admin
