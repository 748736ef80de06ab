// The machine's IIS metabase: a registry subtree of ours, HKLM\SYSTEM\BVSMachine\Metabase, one
// key per metabase object ("LM/W3SVC/1/Root/app" is the key LM\W3SVC\1\Root\app), its class in
// the value "KeyType" and one value per property: texts and Booleans ("True"/"False") as SZ,
// numbers as DWORD, lists (bindings, MIME map) as MULTI_SZ. A property an object does not set is
// inherited from the objects above it. Web sites keep their state in "ServerState" (2 started,
// 4 stopped, 6 paused). IIS counts as installed when HKLM\SOFTWARE\Microsoft\INetStp and the web
// service object exist; a fresh machine has neither until `seed` runs. Nothing serves HTTP.
#pragma once

#include "registry/registry.h"

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace bvs::iis {

/// The web service's object path.
inline constexpr std::string_view kWebService = "LM/W3SVC";
/// The registry key of IIS's setup facts, below HKLM.
inline constexpr std::string_view kInetStpKey = "SOFTWARE\\Microsoft\\INetStp";

/// Site states of "ServerState".
enum ServerState : std::uint32_t {
    Starting = 1,
    Started = 2,
    Stopping = 3,
    Stopped = 4,
    Pausing = 5,
    Paused = 6
};

/// Whether IIS is installed on the machine.
bool installed();
/// Installs IIS 6.0 on the machine: INetStp (version, web root C:\Inetpub\wwwroot, created),
/// the web service with the anonymous account IUSR_<computer name>, the application pools
/// with DefaultAppPool, and site 1 "Default Web Site" (started, bound to port 80) whose root
/// is the web root. Objects and values already there are kept.
void seed();

/// Whether the object exists.
bool exists(std::string_view path);
/// The object's class ("IIsWebServer", ...); nullopt when it does not exist.
std::optional<std::string> objectClass(std::string_view path);
/// Creates the object with its class (its parents must exist); false when they do not.
bool create(std::string_view path, std::string_view objectClass);
/// Deletes the object and everything below it; false when it does not exist.
bool remove(std::string_view path);
/// The names of the object's children, in the order of their names (numbers by value).
std::vector<std::string> children(std::string_view path);

/// A property of the object, or when it does not set it, of the nearest object above that does.
std::optional<reg::Value> get(std::string_view path, std::string_view property);
/// Sets a property of an existing object; false when the object does not exist.
bool set(std::string_view path, std::string_view property, const reg::Value& value);
/// Sets a Boolean property ("True"/"False").
bool setFlag(std::string_view path, std::string_view property, bool value);

/// The metabase as text, one object per paragraph with its properties, for tools.
std::string dump();

} // namespace bvs::iis
