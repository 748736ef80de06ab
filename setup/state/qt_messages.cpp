// Qt's own messages in the setup engine (see qt_messages.h).
#include "state/qt_messages.h"

#include "state/setup_log.h"
#include "system/startup_values.h"

#include <QString>
#include <QtGlobal>

#include <algorithm>
#include <cstdio>
#include <mutex>
#include <string>
#include <vector>

namespace kst {
namespace {

enum class Phase {
    Held,    ///< the log is not open yet: messages wait
    Logging, ///< into the log (and, with pages, on standard error)
    Closed,  ///< the log has its last line
};

struct Message {
    QtMsgType type;
    std::string text;      ///< the message itself
    std::string formatted; ///< as Qt writes it on standard error
};

std::mutex lock; // Qt may speak from any thread
Phase phase = Phase::Held;
std::vector<Message> held;

void deliver(const Message& m, bool toLog) {
    if (toLog) {
        std::string line = m.text;
        std::replace(line.begin(), line.end(), '\n', ' ');
        WriteLogLine("      Qt: " + line);
    }
    // A fatal message ends the process: it is said wherever someone may read it.
    if (!SilentMode || m.type == QtFatalMsg) {
        std::fprintf(stderr, "%s\n", m.formatted.c_str());
        std::fflush(stderr);
    }
}

void handle(QtMsgType type, const QMessageLogContext& context, const QString& text) {
    Message m{type, text.toStdString(), qFormatLogMessage(type, context, text).toStdString()};
    std::unique_lock guard(lock);
    if (phase == Phase::Held && type != QtFatalMsg) {
        held.push_back(std::move(m));
        return;
    }
    const bool toLog = phase == Phase::Logging;
    guard.unlock();
    deliver(m, toLog);
}

} // namespace

void RouteQtMessages() {
    qInstallMessageHandler(handle);
}

void OpenQtMessageLog() {
    std::vector<Message> waiting;
    {
        std::lock_guard guard(lock);
        phase = Phase::Logging;
        waiting.swap(held);
    }
    for (const Message& m : waiting)
        deliver(m, true);
}

void CloseQtMessageLog() {
    std::lock_guard guard(lock);
    phase = Phase::Closed;
}

} // namespace kst
