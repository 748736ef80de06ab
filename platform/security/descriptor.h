// Security descriptors as Windows writes them: the self-relative binary form (what the registry
// holds for services, shares and printers) and SDDL text (what tools and tests show). Only the
// owner, the group and the discretionary access list are kept; a system access list is dropped.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace bvs::security {

/// Access-entry types.
enum AceType : std::uint8_t { AccessAllowed = 0, AccessDenied = 1 };

/// Access-entry flags.
enum AceFlags : std::uint8_t {
    ObjectInherit = 0x01,
    ContainerInherit = 0x02,
    NoPropagateInherit = 0x04,
    InheritOnly = 0x08,
    Inherited = 0x10,
};

/// Access masks the setup engine grants.
enum : std::uint32_t {
    kReadAndExecute = 0x1200A9, ///< files and folders: read and execute
    kFullControl = 0x1F01FF,    ///< files and folders: full control
    kPrinterUse = 0x20008,      ///< printers: print
    kPrinterAll = 0xF000C,      ///< printers: full access
    kJobAll = 0xF0010,          ///< print jobs: full access
};

/// One access entry.
struct Ace {
    std::uint8_t type = AccessAllowed;
    std::uint8_t flags = 0;
    std::uint32_t mask = 0;
    std::string sid; ///< "S-1-..."
    bool operator==(const Ace&) const = default;
};

/// A security descriptor. `dacl` absent means "no list": everybody has full access; an empty
/// list means nobody has access.
struct Descriptor {
    std::string owner; ///< "S-1-..."; empty when none
    std::string group; ///< "S-1-..."; empty when none
    std::optional<std::vector<Ace>> dacl;
    bool operator==(const Descriptor&) const = default;
};

/// The self-relative binary form.
std::vector<std::uint8_t> toBinary(const Descriptor& descriptor);
/// Reads the self-relative binary form; nullopt when it is damaged.
std::optional<Descriptor> fromBinary(const std::vector<std::uint8_t>& bytes);

/// SDDL text, "O:BAG:SYD:(A;OICI;0x1200a9;;;WD)": well-known accounts by their two-letter
/// names, masks in hexadecimal, "D:NO_ACCESS_CONTROL" for no list.
std::string toSddl(const Descriptor& descriptor);
/// Reads SDDL text as toSddl writes it (also "D:P" and the masks' two-letter names FA, FR, GA,
/// GR, GX, GW); nullopt when it is malformed.
std::optional<Descriptor> fromSddl(std::string_view text);

/// Removes every entry of `sid` from the list (creating an empty list when there is none).
void removeEntries(Descriptor& descriptor, std::string_view sid);
/// Removes `sid`'s entries, then adds one allow entry.
void grant(Descriptor& descriptor, std::string_view sid, std::uint32_t mask, std::uint8_t flags);

} // namespace bvs::security
