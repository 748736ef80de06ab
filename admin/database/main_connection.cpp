// The program's own connection to the main database. See main_connection.h.
#include "database/main_connection.h"

#include "dao/dao.h"
#include "shipdb/shipdb.h"

namespace bvs::admin {

MainConnection::MainConnection(std::filesystem::path programFolder)
    : folder_(std::move(programFolder)) {}

MainConnection::~MainConnection() {
    close();
}

void MainConnection::openMainDatabase() {
    // Closing first means a second open drops the old connection rather than holding two; if
    // OpenDatabase throws, db_ has already been reset, so the connection stays closed.
    close();
    db_ = dao::DefaultWorkspace().OpenDatabase(folder_ / shipdb::kMainFile, false, false,
                                               ";pwd=" + shipdb::databasePassword());
}

void MainConnection::close() {
    if (db_) db_->Close();
    db_.reset();
}

bool MainConnection::isOpen() const {
    // A held object can still report itself closed, so both checks are needed.
    return db_ && db_->isOpen();
}

} // namespace bvs::admin
