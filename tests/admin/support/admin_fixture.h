// What the administration program's tests share: one QApplication for the test program, a
// machine of its own per test with a program folder, every message box recorded (and answered
// from a queue, else by its default button), and helpers to reach the form's controls by their
// names and to let the form's timer and waits run.
#pragma once

#include "form/admin_form.h"
#include "registry/registry.h"
#include "temp_machine.h"
#include "ui/message_box.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QElapsedTimer>
#include <QTest>

#include <deque>
#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace bvs::test {

/// The test program's application object, made on first use and kept to the end of the
/// process (Qt's own objects must not outlive it in the exit handlers).
inline QApplication& application() {
    static int argc = 1;
    static char name[] = "admin_test";
    static char* argv[] = {name, nullptr};
    static auto* app = new QApplication(argc, argv);
    return *app;
}

/// Processes window events until `done` holds or `ms` have passed; gives whether it holds.
inline bool waitFor(const std::function<bool()>& done, int ms = 5000) {
    QElapsedTimer clock;
    clock.start();
    while (!done()) {
        if (clock.elapsed() > ms) return false;
        QTest::qWait(20);
    }
    return true;
}

class AdminTest : public ::testing::Test {
  protected:
    AdminTest() : folder(machine.root() / "prog") {
        application();
        std::filesystem::create_directories(folder);
        ui::SetMessageBoxAnswerer([this](const ui::MessageBoxRequest& r) {
            boxes.push_back(r);
            if (answers.empty()) return ui::DefaultAnswer(r);
            const int a = answers.front();
            answers.pop_front();
            return a;
        });
    }
    ~AdminTest() override { ui::SetMessageBoxAnswerer({}); }

    /// Builds the form, which runs its start-up.
    std::unique_ptr<admin::AdminFrm> makeForm() {
        return std::make_unique<admin::AdminFrm>(folder);
    }

    void setSetting(const std::string& name, const std::string& text) {
        reg::Registry().setValue(reg::Root::HKLM, "SOFTWARE\\BVS", name, reg::Value::sz(text));
    }
    /// A setting's stored text, or "<none>".
    std::string setting(const std::string& name) {
        auto v = reg::Registry().getText(reg::Root::HKLM, "SOFTWARE\\BVS", name);
        return v ? *v : "<none>";
    }

    /// The texts of the boxes shown so far.
    std::vector<std::string> boxTexts() const {
        std::vector<std::string> out;
        for (const auto& b : boxes)
            out.push_back(b.text);
        return out;
    }

    TempMachine machine;
    std::filesystem::path folder;             ///< the program folder
    std::vector<ui::MessageBoxRequest> boxes; ///< every box shown
    std::deque<int> answers;                  ///< answers for the next boxes
};

/// The form's control of that name.
template <typename T> T* control(QWidget& form, const char* name) {
    auto* c = form.findChild<T*>(name);
    EXPECT_NE(c, nullptr) << name;
    return c;
}

} // namespace bvs::test
