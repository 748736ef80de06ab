// The message stream of a run, and the process-wide handler and log settings. See messages.h.
#include "msi/messages.h"

#include "msi/properties.h"

#include <ctime>
#include <mutex>
#include <set>

namespace bvs::msi {
namespace {

// Guards `settings` and `internalLevel`, which any thread may set; currentMessageTargets hands out
// a copy taken under it.
std::mutex settingsMutex;
MessageTargets settings; ///< what MsiSetExternalUI and MsiEnableLog set
unsigned internalLevel = 1;

// Formats local time; 32 bytes holds the formats used here, the longest being 20 characters.
std::string clock(const char* format) {
    std::time_t now = std::time(nullptr);
    std::tm tm{};
    localtime_r(&now, &tm);
    char buf[32];
    std::strftime(buf, sizeof buf, format, &tm);
    return buf;
}

} // namespace

MessageTargets currentMessageTargets() {
    std::lock_guard lock(settingsMutex);
    return settings;
}

InstallUiHandler MsiSetExternalUI(InstallUiHandler handler, unsigned messageFilter, void* context) {
    std::lock_guard lock(settingsMutex);
    // The old handler is returned so that the caller can put it back.
    InstallUiHandler previous = std::move(settings.handler);
    settings.handler = std::move(handler);
    settings.filter = messageFilter;
    settings.context = context;
    return previous;
}

unsigned MsiSetInternalUI(unsigned level) {
    std::lock_guard lock(settingsMutex);
    unsigned previous = internalLevel;
    if (level != 0) internalLevel = level; // 0 leaves the level unchanged
    return previous;
}

unsigned MsiEnableLog(unsigned logMode, LogSink sink) {
    std::lock_guard lock(settingsMutex);
    // The sink and the mode are cleared together: a null sink gives mode 0, and mode 0 drops the
    // sink.
    settings.logMode = sink ? logMode : 0;
    settings.log = logMode ? std::move(sink) : LogSink();
    return ERROR_SUCCESS;
}

Messenger::Messenger(MessageTargets targets) : targets_(std::move(targets)) {}

int Messenger::send(unsigned type, std::string_view text) {
    // The top byte of the type picks the filter bit: a top byte of 5 gives bit 32. The same bit
    // gates both the log and the handler.
    const unsigned bit = 1u << (type >> 24);
    // The PROGRESS bit of a log mode asks for the property dump, not for progress lines.
    if (targets_.log && (targets_.logMode & bit) && bit != INSTALLLOGMODE_PROGRESS && !text.empty())
        targets_.log(text);
    // Without a handler, or when the filter excludes this type, the answer is 0.
    if (!targets_.handler || !(targets_.filter & bit)) return 0;
    const int answer = targets_.handler(targets_.context, type, text);
    // Cancel ends the run only while honourCancel_ is set; otherwise IDCANCEL is just returned.
    if (answer == IDCANCEL && honourCancel_) throw RunCancelled{};
    return answer;
}

void Messenger::commonData(std::string_view productName) {
    send(INSTALLMESSAGE_COMMONDATA, "1: 0 2: 1033 3: 1252");
    send(INSTALLMESSAGE_COMMONDATA, "1: 1 2: " + std::string(productName));
}

void Messenger::actionStart(std::string_view name, std::string_view description) {
    send(INSTALLMESSAGE_ACTIONSTART, "Action " + clock("%H:%M:%S") + ": " + std::string(name) +
                                         ". " + std::string(description));
}

void Messenger::actionData(std::string_view text) {
    // Each action data line advances the progress by the step that progressStep last set.
    done_ += step_;
    send(INSTALLMESSAGE_ACTIONDATA, text);
}

void Messenger::progressReset(int64_t total) {
    total_ = total;
    done_ = 0;
    send(INSTALLMESSAGE_PROGRESS, "1: 0 2: " + std::to_string(total) + " 3: 0 4: 0");
}

void Messenger::progressStep(int64_t step) {
    step_ = step;
    send(INSTALLMESSAGE_PROGRESS,
         "1: 1 2: " + std::to_string(step) + " 3: " + std::string(step ? "1" : "0"));
}

void Messenger::progressTicks(int64_t ticks) {
    done_ += ticks;
    send(INSTALLMESSAGE_PROGRESS, "1: 2 2: " + std::to_string(ticks));
}

void Messenger::rollbackStart(int64_t items) {
    actionStart("Rollback", "Rolling back action:");
    step_ = 0;
    // Each rollback item counts 1000 ticks: 3 items give a total of 3000, and rollbackItem adds
    // 1000 for each item.
    total_ = items * 1000;
    done_ = 0;
    send(INSTALLMESSAGE_PROGRESS, "1: 0 2: " + std::to_string(total_) + " 3: 1 4: 0");
}

void Messenger::rollbackItem(std::string_view text) {
    send(INSTALLMESSAGE_ACTIONDATA, text);
    done_ += 1000;
    send(INSTALLMESSAGE_PROGRESS, "1: 2 2: 1000");
}

void Messenger::logLine(std::string_view text) {
    if (targets_.log && (targets_.logMode & INSTALLLOGMODE_INFO)) targets_.log(text);
}

void Messenger::propertyDump(const Properties& properties) {
    if (!targets_.log || !(targets_.logMode & INSTALLLOGMODE_PROPERTYDUMP)) return;
    // Properties in the hidden set are logged with their value masked.
    const std::set<std::string> hidden = hiddenProperties(properties);
    for (const auto& [name, value] : properties.all())
        targets_.log("Property(S): " + name + " = " + (hidden.count(name) ? "**********" : value));
}

void Messenger::logBanner(bool starting) {
    // The banner is written only when a sink is set and at least one log mode is on.
    if (targets_.log && targets_.logMode)
        targets_.log("=== Logging " + std::string(starting ? "started" : "stopped") + ": " +
                     clock("%m/%d/%Y  %H:%M:%S") + " ===");
}

} // namespace bvs::msi
