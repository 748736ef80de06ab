// Pages opened from the administration form: the board's address from the address and port
// boxes, the fixed pages behind the maker's label, the logo and the help question, and a
// browser that cannot be started. BVS_BROWSER names a script that records its argument.
#include "admin_fixture.h"

#include "browser/browser.h"

#include <QAction>
#include <QLineEdit>
#include <QPushButton>

#include <fstream>
#include <sys/stat.h>

using namespace bvs;
using namespace bvs::test;

namespace {

class BrowserTest : public AdminTest {
  protected:
    BrowserTest() {
        const auto script = machine.root() / "browser.sh";
        std::ofstream(script) << "#!/bin/sh\nprintf '%s\\n' \"$1\" >> '" << opened.string()
                              << "'\n";
        ::chmod(script.c_str(), 0755);
        ::setenv("BVS_BROWSER", script.c_str(), 1);
    }
    ~BrowserTest() override { ::unsetenv("BVS_BROWSER"); }

    /// Waits until the browser script has recorded `count` pages and gives them.
    std::vector<std::string> pages(size_t count) {
        std::vector<std::string> lines;
        waitFor([&] {
            lines.clear();
            std::ifstream in(opened);
            for (std::string line; std::getline(in, line);)
                lines.push_back(line);
            return lines.size() >= count;
        });
        return lines;
    }

    std::filesystem::path opened = machine.root() / "opened.txt"; ///< what the browser got
};

} // namespace

TEST(BoardAddress, PortIsAddedUnlessItReadsAsEighty) {
    const std::vector<std::tuple<const char*, const char*, const char*>> cases{
        {"192.168.1.5", "80", "http://192.168.1.5"},
        {"192.168.1.5", "8080", "http://192.168.1.5:8080"},
        {"192.168.1.5", "080", "http://192.168.1.5"},
        {"192.168.1.5", " 80", "http://192.168.1.5"},
        {"192.168.1.5", "8a", "http://192.168.1.5:8a"},
        {"", "80", "http://"},
    };
    for (const auto& [address, port, url] : cases)
        EXPECT_EQ(admin::boardAddress(address, port), url) << address << " " << port;
}

TEST_F(BrowserTest, LinksOpenTheirPagesInTheBrowser) {
    auto form = makeForm();
    control<QLineEdit>(*form, "IP")->setText("192.168.1.5");
    control<QLineEdit>(*form, "Port")->setText("8080");
    auto* open = control<QPushButton>(*form, "Openinbrowser");
    open->setEnabled(true);
    QTest::mouseClick(open, Qt::LeftButton);
    EXPECT_EQ(pages(1).back(), "http://192.168.1.5:8080");
    QTest::mouseClick(control<QWidget>(*form, "Label7"), Qt::LeftButton);
    EXPECT_EQ(pages(2).back(), admin::kMakerSite);
    QTest::mouseClick(control<QWidget>(*form, "BVSlogo"), Qt::LeftButton);
    EXPECT_EQ(pages(3).back(), admin::kProductSite);

    // The help question: No opens nothing, Yes the support page.
    boxes.clear();
    answers = {ui::IDNO, ui::IDYES};
    form->findChild<QAction*>("helpmenu")->trigger();
    form->findChild<QAction*>("helpmenu")->trigger();
    ASSERT_EQ(boxes.size(), 2u);
    EXPECT_EQ(boxes[0].text, "help and support can be found at " +
                                 std::string(admin::kProductHost) + " Open it now?");
    EXPECT_EQ(boxes[0].buttons, ui::MsgButtons::YesNo);
    EXPECT_EQ(pages(4), (std::vector<std::string>{
                            "http://192.168.1.5:8080", std::string(admin::kMakerSite),
                            std::string(admin::kProductSite), std::string(admin::kSupportPage)}));
}

TEST_F(BrowserTest, BrowserThatCannotStartIsReported) {
    ::setenv("BVS_BROWSER", (machine.root() / "no-such-browser").c_str(), 1);
    auto form = makeForm();
    boxes.clear();
    QTest::mouseClick(control<QWidget>(*form, "Label7"), Qt::LeftButton);
    ASSERT_EQ(boxes.size(), 1u);
    EXPECT_NE(boxes[0].text.find("could not be started to open " + std::string(admin::kMakerSite)),
              std::string::npos)
        << boxes[0].text;
}
