// The installer functions in-process, as the setup engine calls them: the handler with its
// filter and context, the log with hidden properties masked, the product queries, a malformed
// command line, and a second run while one holds the machine's install lock.
#include "msi/command_line.h"
#include "msi/database.h"
#include "msi/installer.h"
#include "package_fixture.h"
#include "registry/registry.h"

#include <gtest/gtest.h>

using namespace bvs::test;
using namespace bvs::msi;

namespace {

std::string commandLine(std::vector<std::string> items) {
    std::string out;
    for (const auto& item : items) {
        const size_t eq = item.find('=');
        out += (out.empty() ? "" : " ") + commandLineItem(item.substr(0, eq), item.substr(eq + 1));
    }
    return out;
}

} // namespace

class MsiInstall : public PackageMachine {
  protected:
    void SetUp() override {
        PackageMachine::SetUp();
        ASSERT_EQ(build(sampleSource()).exitCode, 0);
    }
    void TearDown() override {
        MsiSetExternalUI({}, 0, nullptr);
        MsiEnableLog(0, {});
    }
    std::string sampleLine(std::vector<std::string> extra) {
        std::vector<std::string> items = sampleProperties();
        items.insert(items.end(), extra.begin(), extra.end());
        return commandLine(items);
    }
};

TEST_F(MsiInstall, HandlerGetsTheFilteredKindsWithItsContext) {
    std::vector<std::pair<unsigned, std::string>> seen;
    int context = 0;
    MsiSetExternalUI(
        [&](void* ctx, unsigned type, std::string_view text) {
            EXPECT_EQ(ctx, &context);
            seen.emplace_back(type, std::string(text));
            return 1;
        },
        INSTALLLOGMODE_ACTIONSTART | INSTALLLOGMODE_TERMINATE, &context);
    ASSERT_EQ(MsiInstallProduct(package().string(), sampleLine({"ADDLOCAL=ALL", "ALLUSERS=1"})),
              ERROR_SUCCESS);
    ASSERT_FALSE(seen.empty());
    for (const auto& [type, text] : seen)
        EXPECT_TRUE(type == INSTALLMESSAGE_ACTIONSTART || type == INSTALLMESSAGE_TERMINATE) << text;
    EXPECT_EQ(seen.back().first, INSTALLMESSAGE_TERMINATE);

    EXPECT_EQ(MsiQueryProductState(kSampleProduct), INSTALLSTATE_DEFAULT);
    EXPECT_EQ(MsiQueryProductState("{11111111-2222-3333-4444-555555555556}"), INSTALLSTATE_UNKNOWN);
    EXPECT_EQ(MsiQueryProductState("not a guid"), INSTALLSTATE_INVALIDARG);
    std::string value;
    const struct {
        const char* property;
        const char* value;
    } infos[] = {
        {"PackageCode", "{AAAAAAAA-BBBB-CCCC-DDDD-EEEEEEEEEEEE}"},
        {"ProductName", "Sample"},
        {"VersionString", "1.2.3"},
        {"Publisher", "Quedlowbet"},
        {"Version", "16908291"},
        {"LocalPackage", "C:\\Windows\\Installer\\{11111111-2222-3333-4444-555555555555}.msi"},
        {"PackageName", "sample.msi"}};
    for (const auto& i : infos) {
        EXPECT_EQ(MsiGetProductInfo(kSampleProduct, i.property, value), ERROR_SUCCESS)
            << i.property;
        EXPECT_EQ(value, i.value) << i.property;
    }
    EXPECT_EQ(MsiGetProductInfo(kSampleProduct, "Colour", value), ERROR_UNKNOWN_PROPERTY);
    EXPECT_EQ(MsiGetProductInfo("{11111111-2222-3333-4444-555555555556}", "PackageCode", value),
              ERROR_UNKNOWN_PRODUCT);

    ASSERT_EQ(MsiSourceListAddSource(kSampleProduct, "", 0, "C:\\Media\\data\\"), ERROR_SUCCESS);
    ASSERT_EQ(MsiSourceListAddSource(kSampleProduct, "MACHINE\\user", 0, "C:\\Media\\data\\"),
              ERROR_SUCCESS);
    bvs::reg::Registry registry;
    std::vector<bvs::reg::Value> sources;
    registry.enumValues(
        bvs::reg::Root::HKLM,
        "SOFTWARE\\Classes\\Installer\\Products\\11111111222233334444555555555555\\SourceList\\Net",
        sources);
    ASSERT_EQ(sources.size(), 2u);
    EXPECT_EQ(sources[1].text, "C:\\Media\\data\\");
}

TEST_F(MsiInstall, LogMasksHiddenPropertiesAndTheRecordLeavesThemOut) {
    std::vector<std::string> log;
    MsiEnableLog(0x3fdf, [&](std::string_view line) { log.emplace_back(line); });
    ASSERT_EQ(MsiInstallProduct(
                  package().string(),
                  sampleLine({"ADDLOCAL=ALL", "ALLUSERS=1",
                              "MsiHiddenProperties=SECRET;P0000002D_3", "SECRET=pa55word"})),
              ERROR_SUCCESS);
    std::string all;
    for (const auto& line : log)
        all += line + "\n";
    EXPECT_NE(all.find("=== Logging started: "), std::string::npos);
    EXPECT_NE(all.find("Property(S): SECRET = **********\n"), std::string::npos);
    EXPECT_NE(all.find("Property(S): P0000002D_3 = **********\n"), std::string::npos);
    EXPECT_NE(all.find("Property(S): ProductName = Sample\n"), std::string::npos);
    EXPECT_NE(all.find("Action "), std::string::npos);
    EXPECT_EQ(all.find("pa55word"), std::string::npos);
    EXPECT_EQ(all.find("--fast"), std::string::npos);
    EXPECT_NE(all.find("Result 0: The operation completed successfully."), std::string::npos);

    Database cached;
    ASSERT_EQ(MsiOpenDatabase("C:\\Windows\\Installer\\" + kSampleProduct + ".msi",
                              OpenMode::ReadOnly, cached),
              ERROR_SUCCESS);
    View view;
    ASSERT_EQ(
        MsiDatabaseOpenView(cached,
                            "SELECT Property FROM _ProductProperty WHERE Property IN ('SECRET', "
                            "'P0000002D_3', 'ProductCode')",
                            view),
        ERROR_SUCCESS);
    ASSERT_EQ(MsiViewExecute(view, nullptr), ERROR_SUCCESS);
    Record row;
    std::vector<std::string> kept;
    while (MsiViewFetch(view, row) == ERROR_SUCCESS) {
        std::string name;
        MsiRecordGetString(row, 1, name);
        kept.push_back(name);
    }
    EXPECT_EQ(kept, std::vector<std::string>{"ProductCode"});
}

TEST_F(MsiInstall, MalformedCommandLineChangesNothing) {
    const auto before = snapshot();
    for (const char* line : {"ADDLOCAL", "ADDLOCAL=ALL TARGETDIR=\"C:\\x", "=ALL"})
        EXPECT_EQ(MsiInstallProduct(package().string(), line), ERROR_INVALID_COMMAND_LINE) << line;
    EXPECT_EQ(MsiQueryProductState(kSampleProduct), INSTALLSTATE_UNKNOWN);
    EXPECT_EQ(snapshot(), before);
}

TEST_F(MsiInstall, SecondRunWhileOneRunsGets1618) {
    ProcessResult second;
    bool asked = false;
    MsiSetExternalUI(
        [&](void*, unsigned type, std::string_view) {
            if (type == INSTALLMESSAGE_ACTIONSTART && !asked) {
                asked = true;
                second = kstpkg({"install", package().string(), "ADDLOCAL=ALL"});
            }
            return 1;
        },
        INSTALLLOGMODE_ACTIONSTART, nullptr);
    ASSERT_EQ(MsiInstallProduct(package().string(), sampleLine({"ADDLOCAL=ALL", "ALLUSERS=1"})),
              ERROR_SUCCESS);
    ASSERT_TRUE(asked);
    EXPECT_EQ(second.exitCode, 1);
    EXPECT_EQ(second.out.rfind("1618: Another installation is already in progress.", 0), 0u)
        << second.out;
    // Once the first run is over, the lock is free again.
    MsiSetExternalUI({}, 0, nullptr);
    EXPECT_EQ(MsiInstallProduct(package().string(), "REMOVE=ALL"), ERROR_SUCCESS);
}
