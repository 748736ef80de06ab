// Inside the installer: the message stream of one run. It sends each message to the external
// handler when the handler's filter asks for its kind, writes the kinds the log mode asks for
// to the log sink, and keeps the progress arithmetic (ticks planned and advanced) so that the
// engine can check it.
//
// Every message goes through `send`, which returns the handler's answer. An answer of Cancel to
// any message of a run ends the run (`send` throws RunCancelled), except while the run rolls
// back and after it has committed, when cancels are ignored.
#pragma once

#include "msi/installer.h"

#include <cstdint>
#include <string>
#include <string_view>

namespace bvs::msi {

class Properties;

/// Thrown by Messenger::send when the handler answers Cancel.
struct RunCancelled {};

/// The handler and the log that a run uses, taken when the run starts.
struct MessageTargets {
    InstallUiHandler handler;
    unsigned filter = 0;
    void* context = nullptr;
    LogSink log;
    unsigned logMode = 0;
};

/// The handler and log set by MsiSetExternalUI and MsiEnableLog now.
MessageTargets currentMessageTargets();

class Messenger {
  public:
    explicit Messenger(MessageTargets targets);

    /// Sends one message (kind | style) with its text; returns the handler's answer, 0 when
    /// no handler took it. Throws RunCancelled on Cancel while cancels are honoured.
    int send(unsigned type, std::string_view text);
    /// Whether a Cancel answer ends the run (true until the run rolls back or commits).
    void honourCancel(bool honour) { honourCancel_ = honour; }

    void initialize() { send(INSTALLMESSAGE_INITIALIZE, ""); }
    void terminate() { send(INSTALLMESSAGE_TERMINATE, ""); }
    void commonData(std::string_view productName);
    /// "Action HH:MM:SS: <name>. <description>".
    void actionStart(std::string_view name, std::string_view description);
    /// One item's text; advances the ticks by the step of the action.
    void actionData(std::string_view text);
    /// The reset at the start: `total` ticks to go.
    void progressReset(int64_t total);
    /// Each ActionData of the action advances `step` ticks (0: the action reports its own).
    void progressStep(int64_t step);
    /// Advances the ticks by `ticks`.
    void progressTicks(int64_t ticks);
    /// The start of a rollback of `items` undo records: "Rollback" and a backward reset.
    void rollbackStart(int64_t items);
    /// One undone record: its ActionData and a step back.
    void rollbackItem(std::string_view text);
    void info(std::string_view text) { send(INSTALLMESSAGE_INFO, text); }
    /// Writes a line to the log only (when the log takes INFO lines).
    void logLine(std::string_view text);
    /// "=== Logging started: <date time> ===" or "stopped", when logging.
    void logBanner(bool starting);
    /// The "Property(S): NAME = value" lines, when the log mode asks for them; values of the
    /// names listed in MsiHiddenProperties are masked.
    void propertyDump(const Properties& properties);

    int64_t total() const { return total_; }
    int64_t done() const { return done_; }

  private:
    MessageTargets targets_;
    int64_t total_ = 0; ///< ticks planned
    int64_t done_ = 0;  ///< ticks advanced
    int64_t step_ = 0;  ///< ticks per ActionData of the current action
    bool honourCancel_ = true;
};

} // namespace bvs::msi
