// The installer's user-interface callback: message boxes, the progress feed and the user's
// cancel (see installer_thread.h).
#include "installer/installer_thread.h"

#include "state/cancel_state.h"
#include "state/progress.h"
#include "text/messages.h"

#include "msi/installer.h"
#include "ui/message_box.h"

#include <QWidget>

#include <charconv>
#include <cstdlib>
#include <mutex>

namespace kst {
namespace {

namespace msi = bvs::msi;
using bvs::ui::MsgButtons;
using bvs::ui::MsgIcon;

std::mutex feedLock; ///< guards feed (the handler runs on the installer's thread)
ProgressFeed feed;

/// The buttons of an installer message style (its low four bits).
MsgButtons buttonsOf(unsigned style) {
    switch (style & 0xF) {
    case msi::MB_OKCANCEL:
        return MsgButtons::OkCancel;
    case msi::MB_ABORTRETRYIGNORE:
        return MsgButtons::AbortRetryIgnore;
    case msi::MB_YESNOCANCEL:
        return MsgButtons::YesNoCancel;
    case msi::MB_YESNO:
        return MsgButtons::YesNo;
    case msi::MB_RETRYCANCEL:
        return MsgButtons::RetryCancel;
    default:
        return MsgButtons::Ok;
    }
}

/// Shows a box for the job, or gives the quiet answer when the job is quiet or no box can be
/// shown.
int ask(const MsiJob& job, const std::string& text, unsigned style, MsgIcon icon, int quiet) {
    if (job.quiet) return quiet;
    const std::uintptr_t owner = job.request.ownerWindow;
    const std::optional<int> answer = CallOnMainThread([&] {
        bvs::ui::MessageBoxRequest box;
        box.text = text;
        box.caption = job.caption;
        box.icon = icon;
        box.buttons = buttonsOf(style);
        box.owner = owner ? QWidget::find(static_cast<WId>(owner)) : nullptr;
        box.defaultButton = static_cast<int>((style >> 8) & 0xF); // MB_DEFBUTTON2 = 0x100 ...
        return bvs::ui::ShowMessageBox(box);
    });
    return answer.value_or(quiet);
}

/// The progress fields of a PROGRESS message, applied to the feed.
void applyProgress(std::string_view message) {
    const auto f = ParseProgressFields(message);
    std::lock_guard lock(feedLock);
    switch (f[0]) {
    case 0: // reset
        feed.third = 0;
        if (f[1] != 0) feed.total = std::llabs(f[1]);
        feed.direction = f[2] == 1 ? -1 : 1;
        // A backward run (a rollback) counts down from the total, so that the position never
        // goes below zero.
        feed.done = feed.direction < 0 ? feed.total : 0;
        break;
    case 1: // action info
        if (f[2] == 0) feed.step = 0;
        if (f[2] == 1) feed.step = static_cast<std::int32_t>(f[1]);
        break;
    case 2: // progress
        feed.done += feed.direction * f[1];
        break;
    case 3: // add to the total
        feed.total += std::llabs(f[1]);
        break;
    default:
        break;
    }
    if (feed.done < 0) feed.done = 0;
}

/// Stores the feed in the progress record and answers whether the job goes on. The record takes
/// what the installer has said alone: the messages before its first action (initialising, common
/// data) and an empty action text keep the text shown, and the ticks count once it has counted
/// a total, so that the page never shows a blank status or an unmeasured bar meanwhile.
bool MsiProgressCallback(MsiJob& job) {
    const ProgressFeed now = CurrentProgressFeed();
    UpdateProgress(now.actionText.empty() ? kProgressKeepText : std::string_view(now.actionText),
                   now.total > 0 ? now.done : -1, now.total, now.third);
    // The user's cancel reaches the job here as well as through the progress display.
    if (UserCancelState() == -1) job.cancel = true;
    return !job.cancel;
}

} // namespace

std::array<std::int64_t, 4> ParseProgressFields(std::string_view message) {
    std::array<std::int64_t, 4> fields{0, 0, 0, 0};
    size_t pos = 0;
    for (size_t i = 0; i < fields.size(); ++i) {
        const size_t colon = message.find(": ", pos);
        if (colon == std::string_view::npos) break;
        const size_t start = colon + 2;
        size_t end = message.find(' ', start);
        if (i + 1 == fields.size() || end == std::string_view::npos) end = message.size();
        const std::string_view text = message.substr(start, end - start);
        std::int64_t value = 0;
        const auto [p, ec] = std::from_chars(text.data(), text.data() + text.size(), value);
        if (text.empty() || ec != std::errc() || p != text.data() + text.size())
            return {0, 0, 0, 0};
        fields[i] = value;
        pos = end;
    }
    return fields;
}

std::string ActionStartText(std::string_view message) {
    const size_t dot = message.find('.');
    if (dot == std::string_view::npos) return std::string(message);
    return dot + 2 <= message.size() ? std::string(message.substr(dot + 2)) : std::string();
}

ProgressFeed CurrentProgressFeed() {
    std::lock_guard lock(feedLock);
    return feed;
}

void ResetProgressFeed() {
    std::lock_guard lock(feedLock);
    feed = ProgressFeed{};
}

int MsiExternalUiHandler(void* context, unsigned messageType, std::string_view message) {
    if (!context) return 0;
    MsiJob& job = *static_cast<MsiJob*>(context);
    const unsigned kind = messageType & 0xFF000000u;
    const unsigned style = messageType & 0x00FFFFFFu;
    const std::string text(message);
    int answer = 1;
    switch (kind) {
    case msi::INSTALLMESSAGE_FATALEXIT:
        if (job.firstErrorText.empty()) job.firstErrorText = text;
        job.lastErrorText = text;
        answer = ask(job, StubMessage(24) + "\r\r" + text, style, MsgIcon::Stop, 0);
        break;
    case msi::INSTALLMESSAGE_ERROR:
        if (job.firstErrorText.empty()) job.firstErrorText = text;
        job.lastErrorText = text;
        answer = ask(job, StubMessage(25) + "\r\r" + text, style, MsgIcon::Stop, 1);
        break;
    case msi::INSTALLMESSAGE_WARNING:
        answer = ask(job, StubMessage(26) + "\r\r" + text, style, MsgIcon::Warning, 1);
        break;
    case msi::INSTALLMESSAGE_USER:
        answer = ask(job, text, style, MsgIcon::Question, 1);
        break;
    case msi::INSTALLMESSAGE_OUTOFDISKSPACE:
        answer = ask(job, StubMessage(29) + "\r\r" + text, style, MsgIcon::Stop, 1);
        break;
    case msi::INSTALLMESSAGE_RESOLVESOURCE:
        answer = 0;
        break;
    case msi::INSTALLMESSAGE_ACTIONSTART: {
        std::lock_guard lock(feedLock);
        feed.actionText = ActionStartText(text);
        break;
    }
    case msi::INSTALLMESSAGE_ACTIONDATA: {
        std::lock_guard lock(feedLock);
        feed.actionText = text;
        feed.done += feed.step;
        break;
    }
    case msi::INSTALLMESSAGE_PROGRESS:
        applyProgress(text);
        break;
    case msi::INSTALLMESSAGE_INFO:
    case msi::INSTALLMESSAGE_COMMONDATA:
    case msi::INSTALLMESSAGE_INITIALIZE:
    case msi::INSTALLMESSAGE_TERMINATE:
    case msi::INSTALLMESSAGE_SHOWDIALOG:
        break;
    default:
        answer = 0;
        break;
    }
    if (!MsiProgressCallback(job)) return msi::IDCANCEL;
    return answer;
}

} // namespace kst
