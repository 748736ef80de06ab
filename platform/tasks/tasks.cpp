// The machine's scheduled tasks (see tasks.h).
#include "tasks/tasks.h"

#include "crypto/password.h"
#include "machine/machine.h"
#include "machine/replacement_file.h"
#include "registry/registry.h"
#include "text/ascii.h"

#include <algorithm>
#include <cstdio>
#include <fstream>
#include <stdexcept>

namespace bvs::tasks {
namespace {

namespace fs = std::filesystem;

constexpr std::string_view kCredentialsKey = "SYSTEM\\BVSMachine\\TaskCredentials";
// Service key whose "Start" value schedulerAvailable reads.
constexpr std::string_view kScheduleKey = "SYSTEM\\CurrentControlSet\\Services\\Schedule";
constexpr std::string_view kExtension = ".job";

// True when the name ends in ".job" in any letter case, as "Backup.JOB" does; a name shorter than
// the extension, such as "job", is false.
bool endsWithJob(std::string_view name) {
    return name.size() >= kExtension.size() &&
           text::iequals(name.substr(name.size() - kExtension.size()), kExtension);
}

// True when any byte is below 0x20, which counts tab, CR and LF; bytes above 127 compare as
// unsigned, so UTF-8 text never counts.
bool hasControl(std::string_view text) {
    return std::any_of(text.begin(), text.end(),
                       [](char c) { return static_cast<unsigned char>(c) < 0x20; });
}

// The file of an existing task whose name matches without regard to case.
std::optional<fs::path> existingFile(std::string_view name) {
    // An illegal name is rejected here, before the folder is scanned, so it can never match a
    // file.
    const auto file = taskFileName(name);
    if (!file) return std::nullopt;
    // A missing tasks folder sets ec, and the loop then runs zero times, so the result is nullopt
    // with no error reported.
    std::error_code ec;
    for (const auto& entry : fs::directory_iterator(tasksFolder(), ec))
        if (entry.is_regular_file(ec) && text::iequals(entry.path().filename().string(), *file))
            return entry.path();
    return std::nullopt;
}

std::optional<Task> readTaskFile(const fs::path& file) {
    std::ifstream in(file);
    if (!in) return std::nullopt;
    Task task;
    std::string shown = file.filename().string();
    // Drops the last four characters whatever their case: "Backup.JOB" is shown as "Backup".
    task.name = shown.substr(0, shown.size() - kExtension.size());
    for (std::string line; std::getline(in, line);) {
        // saveTask ends its lines in CRLF and getline keeps the CR, so it is removed before the
        // value is taken.
        if (!line.empty() && line.back() == '\r') line.pop_back();
        const size_t eq = line.find('=');
        if (eq == std::string::npos) continue;
        // The value is everything after the first "=", so it may itself hold "="; for a repeated
        // key other than Trigger, the last line wins.
        const std::string key = line.substr(0, eq), value = line.substr(eq + 1);
        if (key == "Program") task.program = value;
        if (key == "Parameters") task.parameters = value;
        if (key == "WorkingFolder") task.workingFolder = value;
        if (key == "Account") task.account = value;
        // Flags are decimal; strtoul gives 0 for text that starts with no digits.
        if (key == "Flags")
            task.flags = static_cast<std::uint32_t>(std::strtoul(value.c_str(), nullptr, 10));
        if (key == "Trigger") {
            Trigger t;
            int type = 0;
            unsigned days = 0;
            // The line is kept only when all eight numbers of saveTask's format convert; any other
            // Trigger line is dropped, and each valid one appends a trigger in file order.
            if (std::sscanf(value.c_str(), "Type:%d Begin:%d-%d-%d Start:%d:%d Interval:%d Days:%u",
                            &type, &t.beginYear, &t.beginMonth, &t.beginDay, &t.startHour,
                            &t.startMinute, &t.interval, &days) == 8) {
                // The number is cast without a check; describeTrigger shows any value outside the
                // named types as a one-time trigger.
                t.type = static_cast<TriggerType>(type);
                t.days = static_cast<std::uint16_t>(days);
                task.triggers.push_back(t);
            }
        }
    }
    // Only the presence of a hash is reported. The key uses the file name as found on disk, the
    // same name that saveTask and deleteTask use.
    reg::Registry r;
    task.hasPassword =
        r.get(reg::Root::HKLM, std::string(kCredentialsKey) + "\\" + file.filename().string(),
              "Password")
            .has_value();
    return task;
}

} // namespace

std::optional<std::string> taskFileName(std::string_view name) {
    if (name.empty() || name == "." || name == ".." || hasControl(name) ||
        name.find_first_of("\\/:*?\"<>|") != std::string_view::npos)
        return std::nullopt;
    std::string file(name);
    // The extension is added only when it is absent in every case: "a" gives "a.job", while
    // "a.JOB" stays "a.JOB".
    if (!endsWithJob(name)) file += kExtension;
    // Reached only for a name that is ".job" in some letter case, because any longer name keeps a
    // character before the extension.
    if (file.size() == kExtension.size()) return std::nullopt; // ".job" alone names nothing
    return file;
}

fs::path tasksFolder() {
    return machine::toHost("C:\\Windows\\Tasks");
}

bool schedulerAvailable() {
    reg::Registry r;
    auto start = r.get(reg::Root::HKLM, kScheduleKey, "Start");
    // Any case except a DWORD Start of exactly 4 counts as available, which includes a missing
    // value or one of another type.
    return !(start && start->type == reg::Type::Dword && start->number == 4);
}

std::optional<Task> findTask(std::string_view name) {
    // Goes through the folder scan, so "backup" finds "Backup.job".
    const auto file = existingFile(name);
    if (!file) return std::nullopt;
    return readTaskFile(*file);
}

void saveTask(const Task& task, const std::optional<std::string>& password) {
    const auto fileName = taskFileName(task.name);
    if (!fileName)
        throw std::invalid_argument("\"" + task.name +
                                    "\" is not a legal task name (it names a file of the tasks "
                                    "folder: not empty, no \\ / : * ? \" < > | or control "
                                    "character)");
    // A CR or LF in a value would split it into extra lines, which readTaskFile would then read as
    // further keys.
    for (const std::string* value :
         {&task.program, &task.parameters, &task.workingFolder, &task.account})
        if (hasControl(*value)) throw std::invalid_argument("a task value holds a line break");
    // A task of the same name in another letter case is the same task.
    const fs::path file = existingFile(task.name).value_or(tasksFolder() / *fileName);
    // This is the only place the tasks folder is created; the throwing overload reports a failure
    // as filesystem_error.
    fs::create_directories(file.parent_path());
    std::string content = "Program=" + task.program + "\r\nParameters=" + task.parameters +
                          "\r\nWorkingFolder=" + task.workingFolder +
                          "\r\nAccount=" + task.account +
                          "\r\nFlags=" + std::to_string(task.flags) + "\r\n";
    for (const Trigger& t : task.triggers) {
        // Eight ints of at most eleven characters each, plus 48 characters of fixed text, make 136
        // characters, which fits with its terminator.
        char line[160];
        std::snprintf(
            line, sizeof line,
            "Trigger=Type:%d Begin:%04d-%02d-%02d Start:%02d:%02d Interval:%d Days:%u\r\n",
            static_cast<int>(t.type), t.beginYear, t.beginMonth, t.beginDay, t.startHour,
            t.startMinute, t.interval, static_cast<unsigned>(t.days));
        content += line;
    }
    // The file is committed with mode 0644 only after all of its text is written, and the password
    // key is changed only once commit returns.
    machine::ReplacementFile out(file);
    out.write(content);
    out.commit(0644);
    if (password) {
        reg::Registry r;
        const std::string key = std::string(kCredentialsKey) + "\\" + file.filename().string();
        // An empty password removes the task's whole credentials subkey.
        if (password->empty())
            r.deleteTree(reg::Root::HKLM, key);
        else
            r.setValue(reg::Root::HKLM, key, "Password",
                       reg::Value::sz(crypto::hashPassword(*password)));
    }
}

bool deleteTask(std::string_view name) {
    const auto file = existingFile(name);
    if (!file) return false;
    std::error_code ec;
    // The kept password is removed only after the file itself is gone; when the removal fails,
    // both stay and the result is false.
    if (!fs::remove(*file, ec)) return false;
    reg::Registry().deleteTree(reg::Root::HKLM,
                               std::string(kCredentialsKey) + "\\" + file->filename().string());
    return true;
}

std::vector<Task> listTasks() {
    std::vector<Task> list;
    std::error_code ec;
    // Files without ".job" and files that cannot be opened are skipped; a missing folder gives an
    // empty list.
    for (const auto& entry : fs::directory_iterator(tasksFolder(), ec))
        if (entry.is_regular_file(ec) && endsWithJob(entry.path().filename().string()))
            if (auto task = readTaskFile(entry.path())) list.push_back(std::move(*task));
    // Names are compared in ASCII lower case, so "apple" comes before "Banana".
    std::sort(list.begin(), list.end(), [](const Task& a, const Task& b) {
        return text::lower(a.name) < text::lower(b.name);
    });
    return list;
}

std::string describeTrigger(const Trigger& t) {
    char time[16], date[16];
    std::snprintf(time, sizeof time, "%02d:%02d", t.startHour, t.startMinute);
    std::snprintf(date, sizeof date, "%04d-%02d-%02d", t.beginYear, t.beginMonth, t.beginDay);
    switch (t.type) {
    case TriggerType::Daily:
        return "daily every " + std::to_string(t.interval) + " day(s) at " + time + " from " + date;
    case TriggerType::Weekly: {
        static constexpr const char* kDays[] = {"Sunday",   "Monday", "Tuesday", "Wednesday",
                                                "Thursday", "Friday", "Saturday"};
        std::string days;
        // Bit i names kDays[i], matching WeekDay (Sunday is bit 0); bits above 6 are ignored. For
        // example, days 0x22 gives "Monday,Friday".
        for (int i = 0; i < 7; ++i)
            if (t.days & (1u << i)) days += (days.empty() ? "" : ",") + std::string(kDays[i]);
        return "weekly every " + std::to_string(t.interval) + " week(s) on " +
               (days.empty() ? "no day" : days) + " at " + time + " from " + date;
    }
    case TriggerType::AtSystemStart:
        return "at system start";
    case TriggerType::AtLogon:
        return "at logon";
    // Covers Once and any type number outside the named cases.
    default:
        return std::string("once at ") + time + " on " + date;
    }
}

} // namespace bvs::tasks
