// Opening web pages from the administration form (module Browser): the board at the address
// and port in the form, and the fixed pages of the help menu and the about links.
#pragma once

#include <string>
#include <string_view>

namespace bvs::admin {

/// The site behind the maker's label; the product's site behind the logo; the host name the
/// help question shows; the support page on the product's site. Neutral addresses of our own.
inline constexpr std::string_view kMakerSite = "https://www.example.com/";
inline constexpr std::string_view kProductSite = "https://www.example.org/";
inline constexpr std::string_view kProductHost = "www.example.org";
inline constexpr std::string_view kSupportPage = "https://www.example.org/bvs";

/// The board's address for the address and port boxes: "http://" + address, then ":" + the
/// port text as it stands unless the port reads as the number 80.
std::string boardAddress(std::string_view address, std::string_view port);

/// The program that opens pages: $BVS_BROWSER when set, else xdg-open.
std::string browserProgram();

/// Opens `address` in a browser: browserProgram() started detached and without a shell, with
/// the address as its one argument. Gives 0 when the program started, 1 when it could not.
int launchBrowser(std::string_view address);

} // namespace bvs::admin
