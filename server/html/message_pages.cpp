// The message pages (see message_pages.h).
#include "html/message_pages.h"

#include "html/bars.h"
#include "html/client_scripts.h"
#include "html/fragments.h"
#include "http/response.h"

namespace {

/// The message page; `closing` stands where the Back button goes.
std::string messagePageText(std::string_view message, PageClient& client,
                            const std::string& closing) {
    // readLevelScript must come before readLevelBody, whose onload calls readlevel();
    // callReadLevel then also runs it once the body has started.
    std::string page;
    page += pageStart() + "\r\n";
    page += readLevelScript() + handlerScript(client);
    page += readLevelBody() + "\r\n";
    page += callReadLevel() + "\r\n";
    page += titleBar(client, " ") + "\r\n";
    page += lineBreak() + "<font face=\"Arial,Helvetica,Sans Serif\" size=3 color=Black>";
    page += std::string(message) + lineBreak() + "<P>\r\n";
    page += footerBar(client);
    // `closing` lands after the footer bar and before the page footer: a Back button, or a home
    // link.
    page += closing;
    page += pageFooter(0, client);
    page += pageEnd() + "\r\n";
    return page;
}

} // namespace

void messagePage(std::string_view message, PageClient& client) {
    sendHtmlPage(client, messagePageText(message, client, backButton() + lineBreak()));
}

void messageHomePage(std::string_view message, PageClient& client) {
    // Builds the home link for user id 0, so its group is whatever findUserGroup(0) gives, or 0
    // when no row holds that id.
    sendHtmlPage(client, messagePageText(message, client, homeLink(client, 0)));
}

void loginErrorPage(std::string_view message, PageClient& client) {
    // Writes no scripts and no readlevel body, so the cookie is never read here. The Back button
    // comes after the page footer, and the page has no pageEnd.
    std::string page;
    page += pageStart() + "\r\n";
    page += titleBar(client, " ") + "\r\n";
    page += lineBreak() + "<font face=\"Arial,Helvetica,Sans Serif\" size=3 color=Black>";
    page += std::string(message) + lineBreak();
    page += footerBar(client);
    page += pageFooter(0, client) + "\r\n";
    page += backButton() + lineBreak();
    sendHtmlPage(client, std::move(page));
}

void boardPageHead(std::string_view text, PageClient& client, std::string_view title) {
    // The text starts inside a head this function never opens. `text` serves both as the page
    // title and as the body line, and the body is left open.
    std::string page;
    page += handlerScript(client);
    page += "<Title>" + std::string(text) + "</Title></HEAD>\r\n";
    page += "<BODY leftmargin=\"0\" topmargin=\"0\" link=\"Black\" vlink=\"Black\" alink=\"Black\" "
            "bgcolor=\"White\">";
    page += "<font face=\"Arial,Helvetica,Sans Serif\" size=2>\r\n";
    page += titleBar(client, title) + "\r\n";
    page += lineBreak() + "<font face=\"Arial,Helvetica,Sans Serif\" size=2>" + std::string(text) +
            lineBreak();
    sendHtmlPage(client, std::move(page));
}
