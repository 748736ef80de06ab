// The machine's task store: a machine on which no task was ever written has no tasks folder;
// looking for, listing and deleting tasks leave it so, and writing the first task makes it.
#include "machine/machine.h"
#include "tasks/tasks.h"
#include "temp_machine.h"

#include <gtest/gtest.h>

#include <functional>

namespace fs = std::filesystem;
using namespace bvs;

TEST(Tasks, OnlyWritingATaskMakesTheTasksFolder) {
    const struct {
        const char* what;
        std::function<void()> call;
    } reads[] = {
        {"findTask", [] { EXPECT_FALSE(tasks::findTask("bvsweb Updates").has_value()); }},
        {"listTasks", [] { EXPECT_TRUE(tasks::listTasks().empty()); }},
        {"deleteTask", [] { EXPECT_FALSE(tasks::deleteTask("bvsweb Updates")); }},
        {"tasksFolder", [] { (void)tasks::tasksFolder(); }},
    };
    test::TempMachine m;
    machine::seedFreshMachine(); // the layout and the profile of a fresh machine
    const fs::path folder = m.root() / "drive_c" / "Windows" / "Tasks";
    ASSERT_EQ(tasks::tasksFolder(), folder);
    for (const auto& r : reads) {
        r.call();
        EXPECT_FALSE(fs::exists(folder)) << r.what;
    }

    tasks::Task task;
    task.name = "Nightly";
    task.program = "C:\\a.exe";
    tasks::saveTask(task, std::nullopt);
    EXPECT_TRUE(fs::exists(folder / "Nightly.job"));
    ASSERT_EQ(tasks::listTasks().size(), 1u);
    EXPECT_TRUE(tasks::deleteTask("nightly"));
    EXPECT_TRUE(tasks::listTasks().empty());
}
