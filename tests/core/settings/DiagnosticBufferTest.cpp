#include "core/settings/DiagnosticBuffer.hpp"

#include <gtest/gtest.h>

#include <thread>
#include <vector>

#include "core/runtime/VirtualScheduler.hpp"
#include "platform/sim/FixedSystemInfo.hpp"
#include "sentrel/BuildInfo.hpp"

namespace sentrel {
namespace {

using Lane = DiagnosticBuffer::Lane;

std::vector<std::string> splitLines(const std::string& text) {
    std::vector<std::string> lines;
    std::size_t begin = 0;
    while (true) {
        const auto end = text.find('\n', begin);
        lines.push_back(text.substr(begin, end - begin));
        if (end == std::string::npos)
            return lines;
        begin = end + 1;
    }
}

bool isUnreserved(char c) {
    return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '-' ||
           c == '.' || c == '_' || c == '~';
}

int hexValue(char c) {
    if (c >= '0' && c <= '9')
        return c - '0';
    if (c >= 'A' && c <= 'F')
        return c - 'A' + 10;
    return -1;  // lower-case hex digits are not produced
}

// Decodes a query value in which every byte is unreserved or a %XX triple; none otherwise.
std::optional<std::string> strictPercentDecode(std::string_view encoded) {
    std::string out;
    for (std::size_t i = 0; i < encoded.size(); ++i) {
        if (isUnreserved(encoded[i])) {
            out += encoded[i];
            continue;
        }
        if (encoded[i] != '%' || i + 2 >= encoded.size() || hexValue(encoded[i + 1]) < 0 ||
            hexValue(encoded[i + 2]) < 0)
            return std::nullopt;
        out += static_cast<char>(hexValue(encoded[i + 1]) * 16 + hexValue(encoded[i + 2]));
        i += 2;
    }
    return out;
}

class DiagnosticBufferTest : public ::testing::Test {
protected:
    TimePoint at(double seconds) const { return addSeconds(start, seconds); }

    sim::FixedSystemInfo info;
    DiagnosticBuffer buffer{info};
    const TimePoint start = VirtualScheduler::defaultStart();
};

TEST_F(DiagnosticBufferTest, CancellationIsNeverRecorded) {
    buffer.record(-128, Lane::lock, at(0));
    EXPECT_TRUE(buffer.events().empty());
    buffer.record(-1712, Lane::lock, at(0));
    buffer.record(-128, Lane::lock, at(10));
    EXPECT_EQ(buffer.events().size(), 1u);
}

TEST_F(DiagnosticBufferTest, RepeatsWithinTwoSecondsOfTheLastEntryAreDropped) {
    struct Record {
        std::int32_t code;
        Lane lane;
        double t;
    };
    struct Case {
        const char* name;
        std::vector<Record> records;
        std::vector<double> keptTimes;
    };
    const std::vector<Case> cases = {
        {"1.9 s later", {{-1712, Lane::lock, 0}, {-1712, Lane::lock, 1.9}}, {0}},
        {"2.0 s later", {{-1712, Lane::lock, 0}, {-1712, Lane::lock, 2.0}}, {0, 2.0}},
        {"another lane between",
         {{-1712, Lane::lock, 0}, {-1712, Lane::playback, 0.3}, {-1712, Lane::lock, 0.6}},
         {0, 0.3, 0.6}},
        {"another code between",
         {{-1712, Lane::lock, 0}, {-27010, Lane::lock, 0.3}, {-1712, Lane::lock, 0.6}},
         {0, 0.3, 0.6}},
        {"earlier time counts as a repeat", {{-1712, Lane::lock, 0}, {-1712, Lane::lock, -5}}, {0}},
        {"dropped repeats do not move the window",
         {{-1712, Lane::lock, 0}, {-1712, Lane::lock, 1.5}, {-1712, Lane::lock, 2.5}},
         {0, 2.5}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        DiagnosticBuffer b(info);
        for (const auto& r : c.records)
            b.record(r.code, r.lane, at(r.t));
        std::vector<TimePoint> kept;
        for (const auto& e : b.events())
            kept.push_back(e.at);
        std::vector<TimePoint> expected;
        for (double t : c.keptTimes)
            expected.push_back(at(t));
        EXPECT_EQ(kept, expected);
    }
}

TEST_F(DiagnosticBufferTest, KeepsTheNewestTwentyAndReportsThemOldestFirst) {
    for (int i = 1; i <= 21; ++i)
        buffer.record(-i, Lane::playback, at(i));
    const auto events = buffer.events();
    ASSERT_EQ(events.size(), 20u);
    EXPECT_EQ(events.front(), (DiagnosticBuffer::Event{at(2), Lane::playback, -2}));
    EXPECT_EQ(events.back(), (DiagnosticBuffer::Event{at(21), Lane::playback, -21}));

    const auto lines = splitLines(buffer.makeReport(true, false, true));
    ASSERT_EQ(lines.size(), 29u);
    EXPECT_EQ(lines[9], "2025-01-06T09:00:02Z playback code=-2");
    EXPECT_EQ(lines[28], "2025-01-06T09:00:21Z playback code=-21");
}

TEST_F(DiagnosticBufferTest, EmptyReportHasExactlyTheNineFixedLines) {
    const std::string report = buffer.makeReport(true, false, true);
    EXPECT_EQ(report,
              "Sentrel diagnostic report\n"
              "Version: 1.0.0 (42)\n"
              "macOS: Debian GNU/Linux 12 (bookworm) 6.1.0-18-amd64\n"
              "Chip: Intel\n"
              "Monitoring: true; Watch: false; Shield: true\n"
              "Permission states: not collected\n"
              "Sentrel Lock found: not checked in this report\n"
              "Camera count: not collected\n"
              "Recent automation codes (memory only, last 20):");
}

TEST_F(DiagnosticBufferTest, ReportLinesFromBuildMachineAndEntries) {
    struct Case {
        const char* name;
        std::optional<std::string> version;
        std::optional<std::string> build;
        std::string chip;
        std::string versionLine;
        std::string chipLine;
    };
    const std::vector<Case> cases = {
        {.name = "no build",
         .version = "2.1",
         .build = std::nullopt,
         .chip = "Intel",
         .versionLine = "Version: 2.1 (unknown)",
         .chipLine = "Chip: Intel"},
        {.name = "neither",
         .version = std::nullopt,
         .build = std::nullopt,
         .chip = "Intel",
         .versionLine = "Version: unknown (unknown)",
         .chipLine = "Chip: Intel"},
        {.name = "other processor",
         .version = "2.1",
         .build = "7",
         .chip = "aarch64",
         .versionLine = "Version: 2.1 (7)",
         .chipLine = "Chip: aarch64"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        info.setVersion(c.version);
        info.setBuild(c.build);
        info.setChipText(c.chip);
        info.setOsVersionText("Debian GNU/Linux 12 (bookworm) 6.1.0");
        const auto lines = splitLines(buffer.makeReport(false, true, false));
        ASSERT_EQ(lines.size(), 9u);
        EXPECT_EQ(lines[1], c.versionLine);
        EXPECT_EQ(lines[2], "macOS: Debian GNU/Linux 12 (bookworm) 6.1.0");
        EXPECT_EQ(lines[3], c.chipLine);
        EXPECT_EQ(lines[4], "Monitoring: false; Watch: true; Shield: false");
    }

    buffer.record(-27013, Lane::consent, at(0.75));
    buffer.record(1, Lane::lock, at(3600));
    const auto lines = splitLines(buffer.makeReport(false, false, false));
    ASSERT_EQ(lines.size(), 11u);
    EXPECT_EQ(lines[9], "2025-01-06T09:00:00Z consent code=-27013");
    EXPECT_EQ(lines[10], "2025-01-06T10:00:00Z lock code=1");
}

TEST_F(DiagnosticBufferTest, LaneRawValuesAreExact) {
    const std::vector<std::pair<Lane, const char*>> lanes = {
        {Lane::playback, "playback"}, {Lane::lock, "lock"}, {Lane::consent, "consent"}};
    for (const auto& [lane, raw] : lanes) {
        EXPECT_EQ(DiagnosticBuffer::rawValue(lane), raw);
        EXPECT_EQ(DiagnosticBuffer::laneFromRawValue(raw), lane);
    }
    EXPECT_EQ(DiagnosticBuffer::laneFromRawValue("Lock"), std::nullopt);
    EXPECT_EQ(DiagnosticBuffer::laneFromRawValue("lock "), std::nullopt);
}

TEST_F(DiagnosticBufferTest, MailLinkCarriesSubjectAndBodyThatDecodeToTheOriginals) {
    buffer.record(-1712, Lane::lock, at(0));
    const std::string body = buffer.makeReport(true, true, false) + "\n100% & more? a+b=c #x /y é";
    const auto url = DiagnosticBuffer::mailtoURL(body);
    ASSERT_TRUE(url.has_value());

    const std::string prefix = "mailto:";
    ASSERT_EQ(url->rfind(prefix, 0), 0u);
    const auto question = url->find('?');
    ASSERT_NE(question, std::string::npos);
    EXPECT_EQ(url->substr(prefix.size(), question - prefix.size()), build::kSupportAddress);

    // Exactly two query items, subject first; their values hold nothing but unreserved
    // characters and escapes, so no "&", "=", "#", "+" or blank of the body can split them.
    const std::string query = url->substr(question + 1);
    const auto amp = query.find('&');
    ASSERT_NE(amp, std::string::npos);
    const std::string subjectItem = query.substr(0, amp);
    const std::string bodyItem = query.substr(amp + 1);
    ASSERT_EQ(subjectItem.rfind("subject=", 0), 0u);
    ASSERT_EQ(bodyItem.rfind("body=", 0), 0u);
    EXPECT_EQ(strictPercentDecode(subjectItem.substr(8)), "Sentrel diagnostic report");
    EXPECT_EQ(strictPercentDecode(bodyItem.substr(5)), body);
}

TEST_F(DiagnosticBufferTest, RecordingFromLaneThreadsWhileReporting) {
    std::vector<std::thread> lanes;
    for (Lane lane : {Lane::playback, Lane::lock, Lane::consent}) {
        lanes.emplace_back([&, lane] {
            for (int i = 0; i < 500; ++i)
                buffer.record(-i - 1, lane, at(i));
        });
    }
    for (int i = 0; i < 50; ++i) {
        const auto lines = splitLines(buffer.makeReport(true, true, true));
        EXPECT_GE(lines.size(), 9u);
        EXPECT_LE(lines.size(), 29u);
    }
    for (auto& t : lanes)
        t.join();
    EXPECT_EQ(buffer.events().size(), 20u);
}

}  // namespace
}  // namespace sentrel
