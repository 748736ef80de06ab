// "Schedule Task" and "Delete Scheduled Task": tasks of the machine's task scheduler
// (platform/tasks). Each failure ends the statement quietly and the script goes on; a day that
// names no day of the week is refused (the reason goes to the log), and so is another computer,
// which the machine cannot reach (the log says so). The account and its password are read as
// plain text, never as paths; the password is kept only as a hash and never written to the log.
#include "machine/machine.h"
#include "machine/profile.h"
#include "run/statement.h"
#include "run/statement_families.h"
#include "state/setup_log.h"
#include "state/variables.h"
#include "statements/families.h"
#include "system/system_info.h"
#include "tasks/tasks.h"
#include "text/ascii.h"

#include <cctype>
#include <ctime>
#include <optional>

namespace kst {
namespace {

namespace tasks = bvs::tasks;

// A time of day in the United States English form: "h:mm", "h:mm:ss", each with an optional
// "AM"/"PM"; nullopt when the text is none.
std::optional<std::pair<int, int>> usTime(std::string_view text) {
    const std::string t(bvs::text::trimBlanks(text));
    int hour = 0, minute = 0, second = 0, used = 0;
    if (std::sscanf(t.c_str(), "%2d:%2d%n", &hour, &minute, &used) < 2) return std::nullopt;
    std::string rest = t.substr(static_cast<size_t>(used));
    if (!rest.empty() && rest[0] == ':') {
        int more = 0;
        if (std::sscanf(rest.c_str(), ":%2d%n", &second, &more) < 1) return std::nullopt;
        rest.erase(0, static_cast<size_t>(more));
    }
    const std::string suffix = bvs::text::upper(bvs::text::trimBlanks(rest));
    if (minute > 59 || second > 59 || hour < 0) return std::nullopt;
    if (suffix == "AM" || suffix == "PM") {
        if (hour < 1 || hour > 12) return std::nullopt;
        hour = hour % 12 + (suffix == "PM" ? 12 : 0);
    } else if (!suffix.empty() || hour > 23) {
        return std::nullopt;
    }
    return std::pair{hour, minute};
}

void scheduleTask(const ScriptStatement& s) {
    RedirectionOffScope redirection;
    try {
        if (!tasks::schedulerAvailable() || !s.OnThisComputer(s.Path(2))) return;
        const std::string name = CollapseBackslashes(s.Localized(s.Expanded(1), 1));
        const auto flag = [&](int n) { return s.Expanded(n) == "TRUE"; };

        tasks::Task task = tasks::findTask(name).value_or(tasks::Task{});
        if (task.name.empty()) task.name = name;
        task.workingFolder = s.Path(11);
        task.parameters = s.Path(12);
        task.program = s.Path(10);
        task.flags = tasks::RunOnlyIfLoggedOn;
        if (flag(9)) task.flags |= tasks::Interactive;
        if (flag(8)) task.flags |= tasks::RunIfConnectedToInternet;

        const std::time_t now = std::time(nullptr);
        std::tm local{};
        localtime_r(&now, &local);
        tasks::Trigger trigger; // zeroed: once, at 00:00
        if (flag(5)) {
            trigger.type = tasks::TriggerType::Weekly;
            const auto time = usTime(s.Path(7)).value_or(std::pair{local.tm_hour, local.tm_min});
            trigger.startHour = time.first;
            trigger.startMinute = time.second;
            trigger.interval = 1;
            const std::string day = bvs::text::lower(s.Path(6));
            static const std::pair<const char*, std::uint16_t> kDays[] = {
                {"monday", tasks::Monday},       {"tuesday", tasks::Tuesday},
                {"wednesday", tasks::Wednesday}, {"thursday", tasks::Thursday},
                {"friday", tasks::Friday},       {"saturday", tasks::Saturday},
                {"sunday", tasks::Sunday}};
            for (const auto& [word, bit] : kDays)
                if (day.find(word) != std::string::npos) {
                    trigger.days = bit;
                    break;
                }
            if (trigger.days == 0 && day.find("every day") != std::string::npos)
                trigger.type = tasks::TriggerType::Daily;
        }
        if (flag(4)) trigger.type = tasks::TriggerType::AtLogon;
        if (flag(3)) trigger.type = tasks::TriggerType::AtSystemStart;
        // A weekly task on no day would never run: such a day is refused, and the task stays as
        // it was.
        if (trigger.type == tasks::TriggerType::Weekly && trigger.days == 0) {
            ReportFailure("Schedule Task \"" + name + "\": \"" + s.Path(6) +
                          "\" names no day of the week; the task is not scheduled");
            return;
        }
        trigger.beginYear = local.tm_year + 1900;
        trigger.beginMonth = local.tm_mon + 1;
        trigger.beginDay = local.tm_mday;
        task.triggers = {trigger};

        // The account and its password as typed: plain text, not paths.
        task.account = s.Expanded(13);
        const std::string password = s.Expanded(14);
        tasks::saveTask(task, password);
    } catch (const std::exception&) {
        // ends the statement quietly
    }
}

void deleteScheduledTask(const ScriptStatement& s) {
    try {
        if (!tasks::schedulerAvailable() || !s.OnThisComputer(s.Path(2))) return;
        tasks::deleteTask(CollapseBackslashes(s.Localized(s.Expanded(1), 1)));
    } catch (const std::exception&) {
    }
}

} // namespace

void RegisterScheduledTaskStatements() {
    RegisterStatementFamily({{
        {"Schedule Task", scheduleTask},
        {"Delete Scheduled Task", deleteScheduledTask},
    }});
}

} // namespace kst
