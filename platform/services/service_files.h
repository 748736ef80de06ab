// The files by which the service manager and a service's own process share what a service is
// doing, below <root>/services/: the lock that lives exactly as long as the service's process,
// the state the service reports, and the path of its control socket. Internal to the layer.
//
// The lock is an open-file-description lock (F_OFD_SETLK): it is kept across exec, released by
// the kernel when the process ends however it ends, and can be tested by any process without
// being taken (F_OFD_GETLK).
#pragma once

#include "services/services.h"

#include <filesystem>
#include <string_view>
#include <sys/types.h>

namespace bvs::svc::detail {

/// <root>/services, created on first use.
std::filesystem::path servicesFolder();
/// Throws ServiceError 123 (invalid name) unless the name can name files.
void checkName(std::string_view name);
std::filesystem::path lockPath(std::string_view name);
std::filesystem::path statePath(std::string_view name);
std::filesystem::path controlPath(std::string_view name);
std::filesystem::path outputPath(std::string_view name);

/// Opens the lock file (created when missing); -1 on failure. The descriptor is close-on-exec.
int openLockFile(std::string_view name);
/// Takes the lock on an open lock file without waiting; false when another holds it.
bool takeLock(int fd);
/// True while some process holds the service's lock.
bool lockHeld(std::string_view name);

/// Writes the reported state (atomically, by rename).
void writeState(std::string_view name, State state);
/// The reported state; StartPending when nothing has been reported yet.
State readState(std::string_view name);

} // namespace bvs::svc::detail
