#include "platform/linux/LinuxSystemInfo.hpp"

#include <gtest/gtest.h>
#include <sys/utsname.h>

#include "platform/linux/TemporaryFolder.hpp"
#include "sentrel/BuildInfo.hpp"

namespace sentrel::linux_platform {
namespace {

using testing::TemporaryFolder;
using testing::writeText;

std::string kernelRelease() {
    utsname system{};
    EXPECT_EQ(::uname(&system), 0);
    return system.release;
}

TEST(LinuxSystemInfoTest, OsReleaseValuesAreUnquotedLikeAShellWould) {
    struct Case {
        const char* line;
        const char* value;
    };
    const std::vector<Case> cases = {
        {R"x(PRETTY_NAME="Debian GNU/Linux 12 (bookworm)")x", "Debian GNU/Linux 12 (bookworm)"},
        {R"x(PRETTY_NAME='Fedora Linux 39 (Workstation Edition)')x",
         "Fedora Linux 39 (Workstation Edition)"},
        {"PRETTY_NAME=Arch", "Arch"},
        {R"x(PRETTY_NAME="A \"quoted\" \$name \`x\` back\\slash \n")x",
         R"x(A "quoted" $name `x` back\slash \n)x"},
        {R"x(PRETTY_NAME='single \ keeps "all"')x", R"x(single \ keeps "all")x"},
        {R"x(PRETTY_NAME=Open\ Linux)x", "Open Linux"},
        {R"x(PRETTY_NAME="Joined"' parts'Here)x", "Joined partsHere"},
        {R"x(PRETTY_NAME="Trailing" # a comment)x", "Trailing"},
        {"PRETTY_NAME=\"Windows line\"\r", "Windows line"},
        {"PRETTY_NAME=", ""},
        {R"x(PRETTY_NAME="Unterminated)x", "Unterminated"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.line);
        auto values = parseOsRelease(std::string("ID=x\n") + c.line + "\n");
        EXPECT_EQ(values["PRETTY_NAME"], c.value);
        EXPECT_EQ(values["ID"], "x");
    }
}

TEST(LinuxSystemInfoTest, OsReleaseSkipsCommentsBlankLinesAndOddKeys) {
    auto values = parseOsRelease(
        "# PRETTY_NAME=\"commented\"\n"
        "\n"
        "   \n"
        "NAME=\"First\"\n"
        "NAME=\"Second\"\n"
        "BAD-KEY=\"x\"\n"
        "=\"no key\"\n"
        "no equals sign\n"
        "  VERSION_ID=12");
    EXPECT_EQ(values,
              (std::map<std::string, std::string>{{"NAME", "Second"}, {"VERSION_ID", "12"}}));
}

TEST(LinuxSystemInfoTest, OsVersionTextIsThePrettyNameAndTheKernel) {
    TemporaryFolder folder;
    struct Case {
        const char* name;
        std::optional<std::string> file;
        std::string expected;
    };
    const std::vector<Case> cases = {
        {"debian", "PRETTY_NAME=\"Debian GNU/Linux 12 (bookworm)\"\nNAME=\"Debian GNU/Linux\"\n",
         "Debian GNU/Linux 12 (bookworm)"},
        {"no pretty name", "NAME=\"Something\"\n", "Linux"},
        {"empty pretty name", "PRETTY_NAME=\"\"\n", "Linux"},
        {"no file", std::nullopt, "Linux"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        auto path = folder.path() / c.name;
        if (c.file) {
            writeText(path, *c.file);
        }
        LinuxSystemInfo info(path);
        EXPECT_EQ(info.osVersionText(), c.expected + " (kernel " + kernelRelease() + ")");
    }
}

TEST(LinuxSystemInfoTest, ThisMachinesOsReleaseGivesANameAndTheKernel) {
    LinuxSystemInfo info;
    std::string text = info.osVersionText();
    std::string suffix = " (kernel " + kernelRelease() + ")";
    ASSERT_GT(text.size(), suffix.size());
    EXPECT_TRUE(text.ends_with(suffix)) << text;
}

TEST(LinuxSystemInfoTest, ChipIsIntelOnX86AndTheMachineNameElsewhere) {
    EXPECT_EQ(LinuxSystemInfo::chipTextFor("x86_64"), "Intel");
    EXPECT_EQ(LinuxSystemInfo::chipTextFor("aarch64"), "aarch64");
    EXPECT_EQ(LinuxSystemInfo::chipTextFor("riscv64"), "riscv64");
    utsname system{};
    ASSERT_EQ(::uname(&system), 0);
    EXPECT_EQ(LinuxSystemInfo{}.chipText(), LinuxSystemInfo::chipTextFor(system.machine));
}

TEST(LinuxSystemInfoTest, BundleValuesComeFromTheBuild) {
    LinuxSystemInfo info;
    EXPECT_EQ(info.bundleString("CFBundleShortVersionString"), std::string(build::kVersion));
    EXPECT_EQ(info.bundleString("CFBundleVersion"), std::string(build::kBuildNumber));
    EXPECT_FALSE(std::string(build::kVersion).empty());
    EXPECT_EQ(info.bundleString("CFBundleIdentifier"), std::nullopt);
    EXPECT_EQ(info.bundleString(""), std::nullopt);
}

}  // namespace
}  // namespace sentrel::linux_platform
