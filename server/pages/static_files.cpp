// The picture and help-document answers (see static_files.h).
#include "pages/static_files.h"

#include "http/response.h"
#include "state/globals.h"
#include "text/errors.h"

#include <sys/stat.h>

#include <algorithm>
#include <cctype>
#include <fstream>
#include <unordered_map>

namespace {

constexpr std::size_t picturePiece = 100000; ///< bytes of a picture per send
constexpr std::size_t helpPiece = 10000;     ///< bytes of the help document per read

std::string lowerCase(std::string_view text) {
    std::string out(text);
    for (char& c : out)
        c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return out;
}

} // namespace

std::optional<std::filesystem::path> findFileNoCase(const std::filesystem::path& folder,
                                                    std::string_view name) {
    std::error_code ec;
    const std::filesystem::path exact = folder / std::string(name);
    if (std::filesystem::is_regular_file(exact, ec)) return exact;
    const std::string wanted = lowerCase(name);
    for (std::filesystem::directory_iterator it(folder, ec), end; !ec && it != end;
         it.increment(ec)) {
        if (lowerCase(it->path().filename().string()) == wanted && it->is_regular_file(ec))
            return it->path();
    }
    return std::nullopt;
}

namespace {

/// A picture of one piece kept after its first read: the answer and the state of its file then.
struct KeptPicture {
    struct stat file {}; ///< the file as it was read
    std::string answer;  ///< head and bytes
};

std::unordered_map<std::string, KeptPicture> keptPictures; ///< by the file's path
std::size_t keptBytes = 0;                                 ///< bytes of their answers
constexpr std::size_t keptLimit = 4 << 20;                 ///< most bytes kept in all

/// True while the file is still the one that was read: same file, size and times.
bool unchanged(const struct stat& now, const struct stat& then) {
    return now.st_dev == then.st_dev && now.st_ino == then.st_ino && now.st_size == then.st_size &&
           now.st_mtim.tv_sec == then.st_mtim.tv_sec &&
           now.st_mtim.tv_nsec == then.st_mtim.tv_nsec &&
           now.st_ctim.tv_sec == then.st_ctim.tv_sec && now.st_ctim.tv_nsec == then.st_ctim.tv_nsec;
}

} // namespace

void sendGraphic(PageClient& client, std::string_view token,
                 const std::filesystem::path& graphics) {
    // Only "graphics/" and a plain file name: nothing that could leave the folder.
    const std::size_t slash = token.find('/');
    if (slash == std::string_view::npos || lowerCase(token.substr(0, slash)) != "graphics") return;
    const std::string_view name = token.substr(slash + 1);
    if (name.empty() || name == "." || name == ".." ||
        name.find_first_of("/\\:*?") != std::string_view::npos ||
        name.find('\0') != std::string_view::npos)
        return;
    // The file of the name as given is looked at first, with the one call that also tells
    // whether a picture kept from an earlier request is still the file's content.
    std::string file = graphics.native();
    file.append("/").append(name);
    struct stat state {};
    if (::stat(file.c_str(), &state) != 0 || !S_ISREG(state.st_mode)) {
        const std::optional<std::filesystem::path> found = findFileNoCase(graphics, name);
        if (!found || ::stat(found->c_str(), &state) != 0) return;
        file = found->native();
    }
    if (auto kept = keptPictures.find(file);
        kept != keptPictures.end() && unchanged(state, kept->second.file)) {
        client.Send(kept->second.answer);
        client.CloseConnection();
        return;
    }
    std::ifstream in(file, std::ios::binary);
    if (!in) return;
    in.seekg(0, std::ios::end);
    const std::streamoff length = in.tellg();
    in.seekg(0, std::ios::beg);
    if (length < 0 || length > 0x7FFFFFFF) throw PageError(57, "sendGraphic", "Device I/O error");
    std::streamoff left = length;
    bool first = true;
    do {
        const std::size_t want =
            static_cast<std::size_t>(std::min<std::streamoff>(left, picturePiece));
        // The first piece is read in behind the head, each later one into a text of its own,
        // which the connection takes over.
        std::string piece = first ? writeImageHead(static_cast<std::int32_t>(length)) : "";
        const std::size_t at = piece.size();
        piece.resize(at + want);
        in.read(piece.data() + at, static_cast<std::streamsize>(want));
        if (static_cast<std::size_t>(in.gcount()) != want)
            throw PageError(57, "sendGraphic", "Device I/O error");
        // A picture of one piece is kept for the next requests while it stays as it is.
        if (first && left == static_cast<std::streamoff>(want) &&
            keptBytes + piece.size() <= keptLimit) {
            client.Send(piece);
            auto& kept = keptPictures[file];
            keptBytes = keptBytes - kept.answer.size() + piece.size();
            kept = {state, std::move(piece)};
        } else {
            client.Send(std::move(piece));
        }
        first = false;
        left -= static_cast<std::streamoff>(want);
    } while (left > 0);
    in.close();
    client.CloseConnection();
}

void sendGraphic(PageClient& client, std::string_view token) {
    sendGraphic(client, token, programFolder() / "graphics");
}

void sendHelpPdf(PageClient& client, const std::filesystem::path& graphics) {
    const std::optional<std::filesystem::path> file = findFileNoCase(graphics, "help.PDF");
    if (!file) return;
    std::ifstream in(*file, std::ios::binary);
    if (!in) return;
    std::string body;
    std::string piece(helpPiece, '\0');
    while (in.read(piece.data(), static_cast<std::streamsize>(piece.size())) || in.gcount() > 0)
        body.append(piece.data(), static_cast<std::size_t>(in.gcount()));
    if (in.bad()) throw PageError(57, "sendHelpPdf", "Device I/O error");
    in.close();
    std::string head = writePdfHead(static_cast<std::int32_t>(body.size()));
    client.SendWithHead(std::move(head), std::move(body));
    client.CloseConnection();
}

void sendHelpPdf(PageClient& client) {
    sendHelpPdf(client, programFolder() / "graphics");
}
