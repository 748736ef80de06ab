// The two file answers of the server: the pictures of the graphics folder and the help document.
#pragma once

#include "http/page_client.h"

#include <filesystem>
#include <optional>
#include <string_view>

/// Answers a picture request: `token` is "graphics/" + a plain file name, looked up without
/// regard to case in the graphics folder; the file goes out in pieces of at most 100,000 bytes,
/// the head with the first. A refused or missing name gets no answer. A picture of one piece is
/// kept in memory after it was read and sent again from there while its file stays the same
/// (same file, size and times), so that the many pictures of every page cost one look at the
/// file each.
void sendGraphic(PageClient& client, std::string_view token);
/// sendGraphic with an explicit graphics folder.
void sendGraphic(PageClient& client, std::string_view token, const std::filesystem::path& graphics);
/// Answers a help request with help.PDF of the graphics folder; a missing file gets no answer.
void sendHelpPdf(PageClient& client);
/// sendHelpPdf with an explicit graphics folder.
void sendHelpPdf(PageClient& client, const std::filesystem::path& graphics);
/// The file of `name` in `folder`, matched without regard to case; nothing when there is none.
std::optional<std::filesystem::path> findFileNoCase(const std::filesystem::path& folder,
                                                    std::string_view name);
