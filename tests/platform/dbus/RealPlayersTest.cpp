// The Linux script host against real players from Debian on a private session bus: mpv with
// mpv-mpris playing a generated tone with no audio device (its null output), addressed by its
// identity as the music-player role does when mpv is the front application.

#include <gtest/gtest.h>

#include <chrono>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <optional>
#include <string>
#include <vector>

#include "core/actions/AutomationIntent.hpp"
#include "core/actions/ScriptExecution.hpp"
#include "core/actions/ScriptText.hpp"
#include "platform/fixtures/ChildProcess.hpp"
#include "platform/fixtures/Eventually.hpp"
#include "platform/fixtures/PrivateBus.hpp"
#include "platform/fixtures/TemporaryFolder.hpp"
#include "platform/linux/script/LinuxScriptHost.hpp"

namespace sentrel::linux_platform {
namespace {

using platform_testing::ChildProcess;
using platform_testing::eventually;
using platform_testing::PrivateBus;
using platform_testing::TemporaryFolder;

constexpr const char* kMprisPlugin = "/usr/lib/mpv-mpris/mpris.so";

// A minute of a 440 Hz tone as 8 kHz mono 16-bit WAV.
void writeTone(const std::filesystem::path& path) {
    constexpr std::uint32_t kRate = 8000;
    constexpr std::uint32_t kSamples = kRate * 60;
    std::ofstream out(path, std::ios::binary);
    auto put = [&out](std::uint32_t value, int bytes) {
        for (int i = 0; i < bytes; ++i)
            out.put(static_cast<char>((value >> (8 * i)) & 0xff));
    };
    out << "RIFF";
    put(36 + kSamples * 2, 4);
    out << "WAVEfmt ";
    put(16, 4);
    put(1, 2);  // PCM
    put(1, 2);  // mono
    put(kRate, 4);
    put(kRate * 2, 4);
    put(2, 2);
    put(16, 2);
    out << "data";
    put(kSamples * 2, 4);
    for (std::uint32_t i = 0; i < kSamples; ++i) {
        // A square wave is enough for a player to decode.
        const auto sample = static_cast<std::uint16_t>((i / 9) % 2 ? 6000 : -6000);
        put(sample, 2);
    }
}

void expectTextIs(const ScriptOutcome& outcome, const std::string& text) {
    EXPECT_EQ(outcome.kind, ScriptOutcome::Kind::text);
    EXPECT_EQ(outcome.text, text);
}

class RealPlayersTest : public ::testing::Test {
protected:
    ScriptOutcome run(const AutomationScript& script) {
        return host->execute(
            ScriptRun{wrapScript(script.text, 5), script.text, 5, script.intent, nullptr},
            [] { return 0; });
    }
    // "<track>|<position>|<state>" of the player of `identity`, none when it does not answer.
    std::optional<std::vector<std::string>> state(const std::string& identity) {
        const auto outcome = run(renderScript(PlayerStateIntent{identity}));
        if (outcome.kind != ScriptOutcome::Kind::text)
            return std::nullopt;
        std::vector<std::string> parts;
        for (const auto part : splitAll(outcome.text, '|'))
            parts.emplace_back(part);
        return parts;
    }

    PrivateBus session;
    TemporaryFolder folder{"sentrel-players-"};
    std::optional<LinuxScriptHost> host{std::in_place, BusAddresses{session.address(), {}}};
};

TEST_F(RealPlayersTest, MpvWithMprisIsPausedAndResumedByItsIdentity) {
    const auto mpv = ChildProcess::findProgram("mpv");
    if (!mpv || !std::filesystem::exists(kMprisPlugin))
        GTEST_SKIP() << "needs mpv and mpv-mpris (Debian packages mpv, mpv-mpris)";
    writeTone(folder / "tone.wav");
    const std::string path = ::getenv("PATH") ? ::getenv("PATH") : "/usr/bin:/bin";
    ChildProcess player(
        {mpv->string(), "--no-config", std::string("--script=") + kMprisPlugin, "--ao=null",
         "--vo=null", "--no-terminal", "--loop-file=inf", (folder / "tone.wav").string()},
        folder / "mpv.log", "mpv",
        {std::vector<std::string>{"DBUS_SESSION_BUS_ADDRESS=" + session.address(),
                                  "HOME=" + folder.path().string(), "PATH=" + path},
         std::nullopt});

    std::optional<std::vector<std::string>> playing;
    ASSERT_TRUE(eventually(
        [&] {
            // mpv-mpris says Playing on a placeholder track ("/noplaylist") while the file
            // loads; the tone plays once its position moves.
            playing = state("mpv");
            return playing && playing->size() == 3 && (*playing)[2] == "playing" &&
                   readDouble((*playing)[1]).value_or(0) > 0;
        },
        std::chrono::seconds(15)))
        << player.logTail();

    const auto paused = run(renderScript(PlayerPauseIntent{"mpv"}));
    ASSERT_EQ(paused.kind, ScriptOutcome::Kind::text);
    const auto parts = splitAll(paused.text, '|');
    ASSERT_EQ(parts.size(), 2U) << paused.text;
    const std::string track(parts[0]);
    EXPECT_EQ(track, (*playing)[0]);
    const auto position = readDouble(parts[1]);
    ASSERT_TRUE(position) << paused.text;

    // Paused where the pause said, on the same track.
    const auto after = state("mpv");
    ASSERT_TRUE(after && after->size() == 3);
    EXPECT_EQ((*after)[0], track);
    EXPECT_EQ((*after)[2], "paused");
    const auto stood = readDouble((*after)[1]);
    ASSERT_TRUE(stood);
    EXPECT_LT(std::abs(*stood - *position), kResumePositionTolerance);

    // Recorded somewhere else: the guard holds it back; where it paused: it plays.
    expectTextIs(run(renderScript(PlayerGuardedPlayIntent{"mpv", track, *position + 5})),
                 "changed");
    expectTextIs(run(renderScript(PlayerGuardedPlayIntent{"mpv", track, *position})), "ok");
    EXPECT_TRUE(eventually([&] {
        const auto now = state("mpv");
        return now && now->size() == 3 && (*now)[2] == "playing";
    })) << player.logTail();

    // Another application's identity does not reach mpv's player.
    const auto other = run(renderScript(PlayerPauseIntent{"vlc"}));
    EXPECT_EQ(other.kind, ScriptOutcome::Kind::error);
    EXPECT_EQ(other.number, -600);
}

}  // namespace
}  // namespace sentrel::linux_platform
