// The machine's network shares, kept where Windows keeps persistent shares: one MULTI_SZ value
// per share under HKLM\SYSTEM\CurrentControlSet\Services\LanmanServer\Shares, holding the
// fields "CSCFlags=0", "MaxUses=...", "Path=...", "Permissions=...", "Remark=...", "Type=0".
// Nothing serves them; they are recorded for programs and tools to read.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace bvs::security {

/// The registry key of the shares, below HKLM.
inline constexpr std::string_view kSharesKey =
    "SYSTEM\\CurrentControlSet\\Services\\LanmanServer\\Shares";

struct Share {
    std::string name;
    std::string path; ///< the shared folder, Windows path text
    std::string remark;
    std::uint32_t maxUses = 0xFFFFFFFF; ///< unlimited
    std::uint32_t permissions = 0;
};

/// Creates (or replaces) a share of an existing folder; false when the folder does not exist
/// or the name is empty or holds a backslash.
bool createShare(const Share& share);
/// Removes a share (and its recorded descriptor); false when there is none.
bool deleteShare(std::string_view name);
/// Every share, sorted by name.
std::vector<Share> listShares();
/// Whether a share of that name exists (names compare without regard to case).
bool shareExists(std::string_view name);

} // namespace bvs::security
