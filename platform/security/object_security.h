// The security descriptors of the machine's objects, recorded where Windows keeps them when it
// keeps them in the registry, and read back by the setup engine and tools. They are recorded,
// not enforced: every program of the machine runs as the host user.
//
//   service   HKLM\SYSTEM\CurrentControlSet\Services\<name>\Security, value "Security"
//   share     HKLM\SYSTEM\CurrentControlSet\Services\LanmanServer\Shares\Security, value <share>
//   printer   HKLM\SYSTEM\CurrentControlSet\Control\Print\Printers\<name>, value "Security"
//   key       the key's own descriptor in registry.db
//   file      <root>/security.db, keyed by the normalised Windows path
//
// An object without a recorded descriptor has the machine's default one: owner Administrators,
// full control for SYSTEM and Administrators, read and execute for Users. A file or folder
// without one of its own has the entries that its nearest recorded folder passes down.
#pragma once

#include "registry/registry.h"
#include "security/descriptor.h"

#include <optional>
#include <string>
#include <string_view>

namespace bvs::security {

enum class ObjectKind { File, Share, RegistryKey, Service, Printer };

/// An object of the machine. For a registry key `name` is below `root`.
struct SecurityObject {
    ObjectKind kind = ObjectKind::File;
    std::string name;
    reg::Root root = reg::Root::HKLM;
};

/// The default descriptor of objects that have none recorded.
Descriptor defaultDescriptor();

/// Whether the object exists on the machine.
bool objectExists(const SecurityObject& object);
/// The object's descriptor (its own, passed down or the default); nullopt when the object
/// does not exist.
std::optional<Descriptor> readSecurity(const SecurityObject& object);
/// Records the object's descriptor; false when the object does not exist.
bool writeSecurity(const SecurityObject& object, const Descriptor& descriptor);

/// The registry key of a service's descriptor, below HKLM.
std::string serviceSecurityKey(std::string_view service);

} // namespace bvs::security
