// The shared frame of the user and group administration pages (see admin_frame.h).
#include "pages/admin_frame.h"

#include "html/bars.h"
#include "html/client_scripts.h"
#include "html/fragments.h"
#include "pages/board_rows.h"
#include "text/escape.h"

// Call it before adminPageTop: the head it returns stays open, so a caller can write the page's
// title between the two.
std::string adminPageHead(const PageClient& client) {
    return pageStart() + "\r\n" + readLevelScript() + handlerScript(client);
}

std::string adminPageTop(const PageClient& client, std::string_view title) {
    return readLevelBody() + "\r\n" + callReadLevel() + titleBar(client, title) + "\r\n";
}

// Even indexes take colour slot 10 and odd ones white, so rows 0, 2 and 4 are shaded and rows 1, 3
// and 5 are white.
std::string listRowColour(int index) {
    return index % 2 == 0 ? colourSlot(10) : std::string("white");
}

std::string formInput(std::string_view type, std::string_view name, int size,
                      std::string_view value) {
    std::string input = "<INPUT type=\"" + std::string(type) + "\" name=\"" + std::string(name) +
                        "\" style=\"font-size: 8pt; font-family: Arial\"";
    // A size of 0 or less writes neither maxlength nor Size; a size of 20 writes maxlength="20"
    // Size="20".
    if (size > 0) {
        const std::string n = std::to_string(size);
        input += " maxlength=\"" + n + "\" Size=\"" + n + "\"";
    }
    // Only the value is escaped; the type and name go in as given.
    return input + " value=\"" + escapeHtml(value) + "\">";
}

std::string hiddenInput(std::string_view name, std::string_view value) {
    return "<INPUT type=\"hidden\" Name=\"" + std::string(name) + "\" Value=\"" +
           escapeHtml(value) + "\">";
}
