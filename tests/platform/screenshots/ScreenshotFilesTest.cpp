// Screenshot files on disk: owner-only folders and files whatever the umask, no truncated PNG
// after a failed write, and PNG bytes that decode to the captured pixels.

#include <png.h>
#include <sys/stat.h>

#include <gtest/gtest.h>

#include <cerrno>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <regex>

#include "core/actions/ActionEngine.hpp"
#include "core/actions/EngineFakes.hpp"
#include "core/settings/SettingsManager.hpp"
#include "platform/fixtures/TemporaryFolder.hpp"
#include "platform/linux/png/LibPngEncoder.hpp"
#include "platform/linux/screenshots/PosixScreenshotFiles.hpp"
#include "platform/linux/uuid/RandomUuidSource.hpp"
#include "platform/sim/InMemoryKeyValueStore.hpp"
#include "platform/sim/RecordingHttpClient.hpp"
#include "platform/sim/RecordingLogSink.hpp"
#include "platform/sim/RecordingUserNotifier.hpp"
#include "platform/sim/ScriptedLoginItem.hpp"
#include "platform/sim/ScriptedPrivacyAccess.hpp"
#include "platform/sim/ScriptedScreenCapturer.hpp"
#include "platform/sim/ScriptedWorkspace.hpp"
#include "platform/sim/SimulatedSessionLock.hpp"

namespace sentrel::test {
namespace {

namespace fs = std::filesystem;
using linux_platform::LibPngEncoder;
using linux_platform::PosixScreenshotFiles;

// Returns the permission bits, including setuid, setgid and sticky. If stat fails, the expectation
// fails and the zeroed struct gives 0.
unsigned modeOf(const fs::path& path) {
    struct stat info {};
    EXPECT_EQ(::stat(path.c_str(), &info), 0) << path;
    return info.st_mode & 07777;
}

std::vector<std::string> namesIn(const fs::path& folder) {
    std::vector<std::string> names;
    for (const auto& entry : fs::directory_iterator(folder))
        names.push_back(entry.path().filename().string());
    // Sorted so the result compares equal to the sorted expectations whatever order the folder is
    // read in.
    std::sort(names.begin(), names.end());
    return names;
}

std::string readText(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

void writeText(const fs::path& path, const std::string& text) {
    std::ofstream(path, std::ios::binary) << text;
}

Bytes readFile(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    return Bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

// The screens of a typical machine with the default umask.
class ScreenshotFilesTest : public ::testing::Test {
protected:
    // umask returns the previous mask, which TearDown puts back. Each test runs under 022 and
    // leaves the process mask as it found it.
    void SetUp() override { previousUmask_ = ::umask(022); }
    void TearDown() override { ::umask(previousUmask_); }

    const platform_testing::TemporaryFolder folder_{"sentrel-shots-"};
    const fs::path root_ = folder_.path();
    mode_t previousUmask_ = 0;
};

// A write that stops half-way with a full disk.
PosixScreenshotFiles::WriteFunction failingHalfWay() {
    // Each call with more than one byte writes only half of them. A caller that keeps writing the
    // remainder halves its way down, and the first one-byte call fails with ENOSPC. With 4096
    // bytes, 4095 land before the last byte fails.
    return [](int fd, const void* data, std::size_t size) -> ssize_t {
        if (size > 1) {
            return ::write(fd, data, size / 2);
        }
        errno = ENOSPC;
        return -1;
    };
}

PosixScreenshotFiles::WriteFunction plainWrite() {
    return [](int fd, const void* data, std::size_t size) { return ::write(fd, data, size); };
}

TEST_F(ScreenshotFilesTest, FoldersAndFilesAreOwnerOnlyUnderUmask022) {
    // The data folder given to the constructor does not exist yet, so every level from it down to
    // Screenshots must be created by createPrivateDirectories.
    PosixScreenshotFiles files((root_ / "data").string(), plainWrite());
    const fs::path folder = root_ / "data" / "Sentrel" / "Screenshots";
    ASSERT_TRUE(files.createPrivateDirectories(folder.string()));
    // Under umask 022 a mkdir with 0777 would give 0755; every created level is expected at 0700.
    EXPECT_EQ(modeOf(root_ / "data"), 0700u);
    EXPECT_EQ(modeOf(root_ / "data" / "Sentrel"), 0700u);
    EXPECT_EQ(modeOf(folder), 0700u);
    // Repeating the call on an existing private tree succeeds.
    EXPECT_TRUE(files.createPrivateDirectories(folder.string()));  // again: nothing to do

    const Bytes data = {0x89, 'P', 'N', 'G', 1, 2, 3};
    // writePrivateFile returns nullopt on success and an error text otherwise.
    ASSERT_EQ(files.writePrivateFile((folder / "a.png").string(), data), std::nullopt);
    // The file is 0600 despite the 022 umask.
    EXPECT_EQ(modeOf(folder / "a.png"), 0600u);
    EXPECT_EQ(readFile(folder / "a.png"), data);
    // Only a.png is in the folder, so no temporary or extra file is left after the write.
    EXPECT_EQ(namesIn(folder), std::vector<std::string>{"a.png"});
    // A name that is taken is never overwritten.
    EXPECT_NE(files.writePrivateFile((folder / "a.png").string(), Bytes{9}), std::nullopt);
    // After the refused write, the content and the listing are still those of the first write.
    EXPECT_EQ(readFile(folder / "a.png"), data);
    EXPECT_EQ(namesIn(folder), std::vector<std::string>{"a.png"});
}

TEST_F(ScreenshotFilesTest, AnExistingFolderOthersCouldEnterIsMadeTheUsersAlone) {
    PosixScreenshotFiles files((root_ / "data").string(), plainWrite());
    const fs::path parent = root_ / "data" / "Sentrel";
    const fs::path folder = parent / "Screenshots";
    fs::create_directories(folder);
    // All three levels are set to 0755 first, as if they had been created under a permissive
    // umask.
    for (const auto& each : {root_ / "data", parent, folder})
        ::chmod(each.c_str(), 0755);

    ASSERT_TRUE(files.createPrivateDirectories(folder.string()));
    // Only the screenshots folder itself is tightened to 0700.
    EXPECT_EQ(modeOf(folder), 0700u);
    // Folders above it are the user's business (the data folder is shared by every program).
    EXPECT_EQ(modeOf(root_ / "data"), 0755u);

    // A link in the folder's place is not followed to change what it leads to.
    const fs::path elsewhere = root_ / "elsewhere";
    fs::create_directory(elsewhere);
    ::chmod(elsewhere.c_str(), 0755);
    fs::create_directory_symlink(elsewhere, parent / "Linked");
    // The return value is not checked; only the link target's mode matters here.
    files.createPrivateDirectories((parent / "Linked").string());
    // The link target keeps its 0755.
    EXPECT_EQ(modeOf(elsewhere), 0755u);
}

TEST_F(ScreenshotFilesTest, AFailedWriteLeavesNoFileBehind) {
    PosixScreenshotFiles files(root_.string(), failingHalfWay());
    const Bytes data(4096, 0x42);
    // With failingHalfWay the write ends in ENOSPC, and the error text is the system's message for
    // that errno.
    const auto error = files.writePrivateFile((root_ / "shot.png").string(), data);
    ASSERT_TRUE(error.has_value());
    EXPECT_EQ(*error, "No space left on device");
    // The partly written file must be gone, and nothing else may be left in the folder.
    EXPECT_TRUE(namesIn(root_).empty());

    PosixScreenshotFiles missing(root_.string(), plainWrite());
    // A missing parent folder makes the write report an error.
    EXPECT_TRUE(missing.writePrivateFile((root_ / "no" / "shot.png").string(), data).has_value());
    std::ofstream(root_ / "plain-file") << "x";
    // A regular file in the path makes directory creation report false.
    EXPECT_FALSE(missing.createPrivateDirectories((root_ / "plain-file" / "sub").string()));
}

TEST_F(ScreenshotFilesTest, PngDecodesToTheCapturedPixels) {
    CapturedImage image;
    image.width = 3;
    image.height = 2;
    image.bytesPerRow = 16;  // rows padded past 3 * 4 bytes
    // 32 bytes is 2 rows of 16. The 4 padding bytes at the end of each row stay 0xEE and must not
    // reach the PNG.
    image.pixels.assign(32, 0xEE);
    for (int y = 0; y < 2; ++y) {
        for (int x = 0; x < 3; ++x) {
            // Pixel (x, y) starts at y*16 + x*4. For example, (2, 1) is at byte 24 and gets blue
            // 20, green 101 and red 203.
            std::uint8_t* p = image.pixels.data() + y * 16 + x * 4;
            p[0] = static_cast<std::uint8_t>(10 * x);       // blue
            p[1] = static_cast<std::uint8_t>(100 + y);      // green
            p[2] = static_cast<std::uint8_t>(200 + x + y);  // red
            p[3] = 0;                                       // unused, not alpha
        }
    }
    LibPngEncoder encoder;
    const auto encoded = encoder.encodePNG(image);
    ASSERT_TRUE(encoded);

    png_image decoded{};
    decoded.version = PNG_IMAGE_VERSION;
    ASSERT_NE(png_image_begin_read_from_memory(&decoded, encoded->data(), encoded->size()), 0);
    EXPECT_EQ(decoded.width, 3u);
    EXPECT_EQ(decoded.height, 2u);
    // No alpha channel: the fourth byte, set to 0, must not become transparency.
    EXPECT_EQ(decoded.format & PNG_FORMAT_FLAG_ALPHA, 0u);
    // Asking libpng for RGB gives 3 bytes per pixel, so PNG_IMAGE_SIZE is 3 * 2 * 3 = 18 bytes.
    decoded.format = PNG_FORMAT_RGB;
    std::vector<std::uint8_t> rgb(PNG_IMAGE_SIZE(decoded));
    ASSERT_NE(png_image_finish_read(&decoded, nullptr, rgb.data(), 0, nullptr), 0);
    for (int y = 0; y < 2; ++y) {
        for (int x = 0; x < 3; ++x) {
            // Decoded rows are tightly packed at 3 pixels of 3 bytes, in red, green, blue order.
            // Red holds what was input byte 2, and blue what was input byte 0.
            const std::uint8_t* p = rgb.data() + (y * 3 + x) * 3;
            EXPECT_EQ(p[0], 200 + x + y);
            EXPECT_EQ(p[1], 100 + y);
            EXPECT_EQ(p[2], 10 * x);
        }
    }

    // 20 bytes is below both 2 * 16 = 32 and 16 + 12 = 28, so the buffer is short however the last
    // row is counted.
    image.pixels.resize(20);  // fewer bytes than the rows need
    EXPECT_EQ(encoder.encodePNG(image), std::nullopt);
}

// The whole departure screenshot on disk, with the capture simulated in virtual time.
class DepartureScreenshotOnDisk : public ScreenshotFilesTest {
protected:
    struct World {
        // Members are constructed in declaration order before this body runs, so scheduler comes
        // before platform, which workspace and capturer take. settings and engine are built last,
        // in the body, because they are given the other members. Being declared last, they are
        // also destroyed first.
        explicit World(const fs::path& root, PosixScreenshotFiles::WriteFunction write)
            : files(root.string(), std::move(write)) {
            settings = std::make_shared<SettingsManager>(defaults, loginItem, log, scheduler);
            // Both flags are on; these tests rely on them for handleDeparture to take a
            // screenshot.
            settings->watchModeEnabled = true;
            settings->screenshotOnDeparture = true;
            engine = std::make_unique<ActionEngine>(
                playback, runner, notices, scheduler.mainShared(), scheduler,
                ActionEnginePorts{workspace, sessionLock, privacy, capturer, png, files, http,
                                  uuids, notifier, log});
            engine->setSettings(settings);
        }

        VirtualScheduler scheduler;
        // Declared after scheduler, which it is made from.
        std::shared_ptr<Executor> platform = scheduler.makeExecutor("platform");
        sim::RecordingLogSink log;
        ScriptedRunner runner{scheduler};
        FakeMediaPlayback playback{scheduler};
        sim::ScriptedWorkspace workspace{platform};
        sim::SimulatedSessionLock sessionLock;
        sim::ScriptedPrivacyAccess privacy;
        sim::ScriptedScreenCapturer capturer{platform};
        LibPngEncoder png;
        PosixScreenshotFiles files;
        sim::RecordingHttpClient http;
        linux_platform::RandomUuidSource uuids;
        sim::RecordingUserNotifier notifier;
        NotificationCenter notices;
        sim::InMemoryKeyValueStore defaults;
        sim::ScriptedLoginItem loginItem;
        std::shared_ptr<SettingsManager> settings;
        std::unique_ptr<ActionEngine> engine;
    };
};

TEST_F(DepartureScreenshotOnDisk, WrittenOwnerOnlyUnderTheTimeAndAUuid) {
    World w(root_, plainWrite());
    w.engine->handleDeparture();
    // The departure runs in virtual time. Advancing 5 virtual seconds is expected to be enough for
    // the scripted capture and the write to finish.
    w.scheduler.advanceBy(Seconds{5.0});

    // The folder is the lower-case sentrel one under the data root passed to PosixScreenshotFiles,
    // and both levels are owner-only.
    const fs::path folder = root_ / "sentrel" / "Screenshots";
    EXPECT_EQ(modeOf(root_ / "sentrel"), 0700u);
    EXPECT_EQ(modeOf(folder), 0700u);
    const auto names = namesIn(folder);
    ASSERT_EQ(names.size(), 1u);
    // The name is a UTC time stamp written with hyphens, then an upper-case version-4 UUID; the
    // fixed 4 and the 8 to B digit mark the version and variant.
    EXPECT_TRUE(std::regex_match(
        names[0], std::regex("2025-01-06T09-00-00Z-[0-9A-F]{8}-[0-9A-F]{4}-4[0-9A-F]{3}-"
                             "[89AB][0-9A-F]{3}-[0-9A-F]{12}\\.png")))
        << names[0];
    EXPECT_EQ(modeOf(folder / names[0]), 0600u);
    const Bytes png = readFile(folder / names[0]);
    png_image decoded{};
    decoded.version = PNG_IMAGE_VERSION;
    ASSERT_NE(png_image_begin_read_from_memory(&decoded, png.data(), png.size()), 0);
    // 1440 x 900 is the size the simulated capture is expected to produce.
    EXPECT_EQ(decoded.width, 1440u);
    EXPECT_EQ(decoded.height, 900u);
    png_image_free(&decoded);
    // A successful screenshot leaves no "screenshot" entry among the action statuses.
    EXPECT_FALSE(w.engine->actionStatuses().count("screenshot"));
}

TEST_F(DepartureScreenshotOnDisk, AFailedWriteLeavesNoPngAndReportsTheFailure) {
    World w(root_, failingHalfWay());
    w.engine->handleDeparture();
    w.scheduler.advanceBy(Seconds{5.0});

    // The half-written PNG is removed, so the folder is empty.
    EXPECT_TRUE(namesIn(root_ / "sentrel" / "Screenshots").empty());
    // The user sees a general message, while the log carries the system's error text.
    EXPECT_EQ(w.engine->lastActionStatus.get(),
              "Screenshot failed or timed out. Check Screen Recording access and try again.");
    EXPECT_EQ(
        w.log.stdoutLines(),
        std::vector<std::string>{"[ActionEngine] Screenshot failed: No space left on device"});
}

// Screenshots live beside Sentrel's other data, in the lower-case folder; those an earlier
// version kept in Sentrel/Screenshots are moved there, and none is lost or replaced.
TEST_F(ScreenshotFilesTest, OldScreenshotsMoveToTheLowerCaseFolder) {
    struct Case {
        const char* name;
        std::vector<std::string> old = {};      // files in Sentrel/Screenshots
        std::vector<std::string> current = {};  // files already in sentrel/Screenshots
        bool otherInOldParent = false;          // Sentrel/ holds something else too
        std::vector<std::string> moved = {};    // in sentrel/Screenshots afterwards
        std::vector<std::string> left = {};     // still in Sentrel/Screenshots
    };
    // In "both, one name taken", b.png exists in both folders. The current copy is kept and the
    // old one stays behind, so the old folder remains.
    const Case cases[] = {
        {.name = "only the old folder", .old = {"a.png", "b.png"}, .moved = {"a.png", "b.png"}},
        {.name = "an empty old folder", .moved = {}},
        {.name = "both, one name taken",
         .old = {"a.png", "b.png"},
         .current = {"b.png", "c.png"},
         .moved = {"a.png", "b.png", "c.png"},
         .left = {"b.png"}},
        {.name = "something else beside",
         .old = {"a.png"},
         .otherInOldParent = true,
         .moved = {"a.png"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Each case gets its own data folder named after the case, so the cases do not see each
        // other's files.
        const fs::path data = root_ / c.name;
        const fs::path old = data / "Sentrel" / "Screenshots";
        const fs::path folder = data / "sentrel" / "Screenshots";
        fs::create_directories(old);
        for (const auto& name : c.old)
            writeText(old / name, "old " + name);
        if (!c.current.empty())
            fs::create_directories(folder);
        for (const auto& name : c.current)
            writeText(folder / name, "current " + name);
        if (c.otherInOldParent)
            writeText(data / "Sentrel" / "notes", "kept");

        PosixScreenshotFiles files(data.string(), plainWrite());
        // The new folder differs from the old one only in the case of its first letter, so the
        // test relies on the file system keeping those names apart.
        EXPECT_EQ(files.screenshotsFolder(), folder.string());
        files.moveOldScreenshots();

        EXPECT_EQ(namesIn(folder), c.moved);
        for (const auto& name : c.current)
            EXPECT_EQ(readText(folder / name), "current " + name) << "replaced";
        for (const auto& name : c.old) {
            const bool left = std::find(c.left.begin(), c.left.end(), name) != c.left.end();
            EXPECT_EQ(readText((left ? old : folder) / name), "old " + name);
        }
        // The old Screenshots folder is removed exactly when nothing was left in it.
        EXPECT_EQ(fs::exists(old), !c.left.empty());
        // The old parent goes too, unless it still holds leftover screenshots or another file such
        // as notes.
        EXPECT_EQ(fs::exists(data / "Sentrel"), !c.left.empty() || c.otherInOldParent);
    }

    // Nothing to move: nothing is made.
    PosixScreenshotFiles nothing((root_ / "fresh").string(), plainWrite());
    // With no old folder to move from, the data folder must not even be created.
    nothing.moveOldScreenshots();
    EXPECT_FALSE(fs::exists(root_ / "fresh"));
}

}  // namespace
}  // namespace sentrel::test
