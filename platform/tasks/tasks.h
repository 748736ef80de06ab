// The machine's scheduled tasks: one file per task in C:\Windows\Tasks, named by the task with
// ".job" (unless the name ends in ".job" already), in a readable format of ours: "Key=Value"
// lines for the program, its parameters and working folder, the account, the flags and the one
// trigger. The account's password is never written there: it is kept as a hash in the registry,
// HKLM\SYSTEM\BVSMachine\TaskCredentials\<file name>, and nothing reads it back in clear.
// Tasks are recorded, not run.
#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace bvs::tasks {

/// Task flags, with the Task Scheduler's bit values.
enum TaskFlag : std::uint32_t {
    Interactive = 0x1,
    DeleteWhenDone = 0x2,
    Disabled = 0x4,
    StartOnlyIfIdle = 0x10,
    KillOnIdleEnd = 0x20,
    DontStartIfOnBatteries = 0x40,
    KillIfGoingOnBatteries = 0x80,
    Hidden = 0x200,
    RunIfConnectedToInternet = 0x400,
    RestartOnIdleResume = 0x800,
    SystemRequired = 0x1000,
    RunOnlyIfLoggedOn = 0x2000,
};

/// Trigger types, with the Task Scheduler's numbers.
enum class TriggerType : int { Once = 0, Daily = 1, Weekly = 2, AtSystemStart = 6, AtLogon = 7 };

/// Day bits of a weekly trigger.
enum WeekDay : std::uint16_t {
    Sunday = 1,
    Monday = 2,
    Tuesday = 4,
    Wednesday = 8,
    Thursday = 16,
    Friday = 32,
    Saturday = 64,
};

struct Trigger {
    TriggerType type = TriggerType::Once;
    int beginYear = 0, beginMonth = 0, beginDay = 0;
    int startHour = 0, startMinute = 0;
    int interval = 0;       ///< days (daily) or weeks (weekly)
    std::uint16_t days = 0; ///< WeekDay bits of a weekly trigger
};

struct Task {
    std::string name; ///< as shown: the file name without ".job"
    std::string program;
    std::string parameters;
    std::string workingFolder;
    std::string account;
    bool hasPassword = false; ///< a password is kept (hashed) for the account
    std::uint32_t flags = 0;
    std::vector<Trigger> triggers;
};

/// The file name of a task: the name with ".job" unless it ends in ".job" (in any case).
/// nullopt when the name is not a legal file name (empty, ".", "..", or holding \ / : * ? " < > |
/// or a control character).
std::optional<std::string> taskFileName(std::string_view name);
/// The tasks folder, C:\Windows\Tasks, as a host path. Only writing a task creates it: a
/// machine on which no task was ever scheduled has none.
std::filesystem::path tasksFolder();

/// Whether the scheduler runs: true unless its service "Schedule" is disabled (Start = 4).
bool schedulerAvailable();

/// The task of that name (compared without regard to case), or nullopt.
std::optional<Task> findTask(std::string_view name);
/// Writes the task (replacing one of the same name). `password`: when given and not empty, its
/// hash is kept for the account; when given and empty, a kept one is dropped; when not given,
/// a kept one stays. Throws std::invalid_argument for an illegal name, std::runtime_error when
/// the file cannot be written.
void saveTask(const Task& task, const std::optional<std::string>& password);
/// Deletes a task and its kept password; false when there is none.
bool deleteTask(std::string_view name);
/// Every task, sorted by name.
std::vector<Task> listTasks();

/// One line describing a trigger: "weekly every 1 week(s) on Sunday at 03:00 from 2024-05-05".
std::string describeTrigger(const Trigger& trigger);

} // namespace bvs::tasks
