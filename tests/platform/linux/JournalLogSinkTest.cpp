#include "platform/linux/log/JournalLogSink.hpp"

#include <gtest/gtest.h>

#include <sys/stat.h>
#include <syslog.h>
#include <unistd.h>

#include <cerrno>
#include <filesystem>
#include <string>
#include <utility>
#include <vector>

#include "platform/linux/TemporaryFolder.hpp"

namespace sentrel::linux_platform {
namespace {

using testing::ScopedEnvironment;

// Standard error as a pipe the test reads.
struct ErrorPipe {
    ErrorPipe() { EXPECT_EQ(::pipe(fds), 0); }
    ~ErrorPipe() {
        ::close(fds[0]);
        if (fds[1] >= 0)
            ::close(fds[1]);
    }
    std::string drain() {
        ::close(fds[1]);
        fds[1] = -1;
        std::string text;
        char buffer[512];
        for (ssize_t n; (n = ::read(fds[0], buffer, sizeof buffer)) > 0;)
            text.append(buffer, static_cast<std::size_t>(n));
        return text;
    }
    int fds[2] = {-1, -1};
};

// What the sink handed to the journal and to syslog.
struct Received {
    std::vector<std::vector<std::string>> journal;
    std::vector<std::pair<int, std::string>> syslog;
};

// As sd_journal_sendv: 0 when the journal takes the entry, -ENOENT when no journal socket is
// there (the call then sends nothing).
JournalLogSink::Outputs outputs(Received& received, int errorFd, bool journalRuns,
                                bool errorIsJournal = false) {
    JournalLogSink::Outputs out;
    out.errorFd = errorFd;
    out.errorIsJournal = errorIsJournal;
    out.journal = [&received, journalRuns](const std::vector<std::string>& fields) {
        if (!journalRuns)
            return -ENOENT;
        received.journal.push_back(fields);
        return 0;
    };
    out.syslog = [&received](int priority, const std::string& line) {
        received.syslog.emplace_back(priority, line);
    };
    return out;
}

TEST(JournalLogSinkTest, EveryLineGoesToStandardErrorAndToTheJournalWithItsPriority) {
    Received received;
    ErrorPipe error;
    {
        JournalLogSink sink(outputs(received, error.fds[1], true));
        sink.standardOutput("[Sentrel] Status item shown");
        sink.systemLog("Sentrel lock result: shortcut=0 keyboard=0 confirmed=1");
    }
    EXPECT_EQ(error.drain(),
              "[Sentrel] Status item shown\n"
              "Sentrel lock result: shortcut=0 keyboard=0 confirmed=1\n");
    const std::vector<std::vector<std::string>> expected = {
        {"MESSAGE=[Sentrel] Status item shown", "PRIORITY=6", "SYSLOG_IDENTIFIER=sentrel"},
        {"MESSAGE=Sentrel lock result: shortcut=0 keyboard=0 confirmed=1", "PRIORITY=5",
         "SYSLOG_IDENTIFIER=sentrel"},
    };
    EXPECT_EQ(received.journal, expected);
    EXPECT_TRUE(received.syslog.empty());
}

TEST(JournalLogSinkTest, StandardErrorThatIsTheJournalGetsNoSecondCopy) {
    Received received;
    ErrorPipe error;
    {
        JournalLogSink sink(outputs(received, error.fds[1], true, /*errorIsJournal=*/true));
        sink.systemLog("once");
    }
    EXPECT_EQ(error.drain(), "");
    ASSERT_EQ(received.journal.size(), 1u);
    EXPECT_EQ(received.journal[0][0], "MESSAGE=once");

    // JOURNAL_STREAM names the stream by device and inode: this pipe, then another file.
    struct stat info {};
    ASSERT_EQ(::fstat(error.fds[0], &info), 0);
    const std::string pipeId = std::to_string(info.st_dev) + ":" + std::to_string(info.st_ino);
    {
        ScopedEnvironment stream("JOURNAL_STREAM", pipeId);
        EXPECT_TRUE(JournalLogSink::isJournalStream(error.fds[0]));
    }
    {
        ScopedEnvironment stream("JOURNAL_STREAM", std::to_string(info.st_dev) + ":1");
        EXPECT_FALSE(JournalLogSink::isJournalStream(error.fds[0]));
    }
    ScopedEnvironment none("JOURNAL_STREAM", std::nullopt);
    EXPECT_FALSE(JournalLogSink::isJournalStream(error.fds[0]));
}

TEST(JournalLogSinkTest, WithoutAJournalLinesGoToSyslog) {
    Received received;
    ErrorPipe error;
    {
        JournalLogSink sink(outputs(received, error.fds[1], false));
        sink.systemLog("Sentrel defaults file could not be loaded");
        sink.standardOutput("[Sentrel] No system tray");
    }
    EXPECT_EQ(error.drain(),
              "Sentrel defaults file could not be loaded\n[Sentrel] No system tray\n");
    const std::vector<std::pair<int, std::string>> expected = {
        {LOG_NOTICE, "Sentrel defaults file could not be loaded"},
        {LOG_INFO, "[Sentrel] No system tray"}};
    EXPECT_EQ(received.syslog, expected);
}

// The real sd-journal call: where the machine runs no journal it refuses the entry, and the line
// goes to syslog; where it runs one, the journal takes it.
TEST(JournalLogSinkTest, TheRealJournalCallFallsBackWhereNoJournalRuns) {
    Received received;
    auto real = JournalLogSink::ofThisProcess();
    real.errorFd = -1;
    real.syslog = [&received](int priority, const std::string& line) {
        received.syslog.emplace_back(priority, line);
    };
    {
        JournalLogSink sink(std::move(real));
        sink.systemLog("Sentrel log test line");
    }
    const bool journalRuns = std::filesystem::exists("/run/systemd/journal/socket");
    EXPECT_EQ(received.syslog.size(), journalRuns ? 0u : 1u);
}

TEST(JournalLogSinkTest, AddressesAreCutToTheirHost) {
    const std::pair<std::string, std::string> cases[] = {
        {"Webhook to https://hooks.example.com/services/T0/B1/s3cr3t failed",
         "Webhook to https://hooks.example.com/… failed"},
        {"posting https://user:pa55@example.com:8443/x?token=abc.",
         "posting https://example.com:8443/…"},
        {"\"http://example.com\" and ftp://host/", "\"http://example.com\" and ftp://host"},
        {"https://a.example/p https://b.example/q", "https://a.example/… https://b.example/…"},
        {"no address here: a://", "no address here: a://"},
        {"://nothing before", "://nothing before"},
    };
    for (const auto& [line, logged] : cases) {
        SCOPED_TRACE(line);
        EXPECT_EQ(JournalLogSink::withoutAddressDetails(line), logged);
    }

    Received received;
    ErrorPipe error;
    {
        JournalLogSink sink(outputs(received, error.fds[1], true));
        sink.standardOutput("[Webhook] failed: https://hooks.example.com/secret-token");
    }
    EXPECT_EQ(error.drain().find("secret-token"), std::string::npos);
    ASSERT_EQ(received.journal.size(), 1u);
    EXPECT_EQ(received.journal[0][0].find("secret-token"), std::string::npos);
}

}  // namespace
}  // namespace sentrel::linux_platform
