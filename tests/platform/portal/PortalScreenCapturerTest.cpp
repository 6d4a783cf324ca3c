// Screenshots through Debian's real xdg-desktop-portal, with a backend that grants, refuses or
// never answers.

#include <gtest/gtest.h>

#include <atomic>
#include <fstream>
#include <future>

#include "platform/linux/png/LibPngEncoder.hpp"
#include "platform/linux/portal/PortalScreenCapturer.hpp"
#include "platform/portal/PortalHarness.hpp"

namespace sentrel::linux_platform {
namespace {

using platform_testing::BusCall;
using platform_testing::PortalHarness;
using platform_testing::variant;

// Selects how the fake Screenshot backend in startDesktop answers each call.
enum class Backend { grants, refuses, neverAnswers };

// A 3x2 picture with a distinct colour per pixel, as the desktop's screenshot.
CapturedImage desktopPicture() {
    CapturedImage image;
    image.width = 3;
    image.height = 2;
    // 12 bytes per row is exactly 3 pixels of 4 bytes. The 24 pixel bytes therefore have no
    // padding and compare directly with what the capturer returns.
    image.bytesPerRow = 12;
    // Pixel i gets bytes 10*i, 100+i, 200 and 255; for example, pixel 5 is 50, 105, 200, 255.
    for (std::uint8_t i = 0; i < 6; ++i)
        image.pixels.insert(image.pixels.end(), {static_cast<std::uint8_t>(10 * i),
                                                 static_cast<std::uint8_t>(100 + i), 200, 255});
    return image;
}

class PortalScreenshotTest : public ::testing::Test {
protected:
    // Serves the Screenshot backend as `behaviour` says and starts the portal.
    void startDesktop(Backend behaviour) {
        shotFile_ = desktop_.home() / "Pictures/Screenshot from the desktop.png";
        // deferredMethod hands the handler a BusCall to answer now or later, which lets the
        // neverAnswers case keep it unanswered.
        desktop_.backend().deferredMethod(
            "org.freedesktop.impl.portal.Screenshot", "Screenshot", "ossa{sv}", "ua{sv}",
            [this, behaviour](BusCall call) {
                ++calls_;
                GVariant* options = nullptr;
                g_variant_get(call.arguments(), "(&o&s&s@a{sv})", nullptr, nullptr, nullptr,
                              &options);
                // Takes ownership of the reference from the "@a{sv}" form, so it is released when
                // the handler returns. The lookup below still reads the same pointer.
                const auto ownedOptions = variant(options);
                gboolean interactive = FALSE;
                // A missing interactive option counts as false.
                askedInteractive_ = g_variant_lookup(options, "interactive", "b", &interactive) &&
                                    interactive != FALSE;
                switch (behaviour) {
                    case Backend::grants: {
                        const auto png = LibPngEncoder().encodePNG(desktopPicture());
                        std::ofstream(shotFile_, std::ios::binary)
                            .write(reinterpret_cast<const char*>(png->data()),
                                   static_cast<std::streamsize>(png->size()));
                        // A real PNG is written into the private home and its location is reported
                        // as a file URI, with the spaces percent-encoded. The granted test then
                        // expects the returned pixels to match and the file to be gone.
                        const std::string uri = "file://" + desktop_.home().string() +
                                                "/Pictures/Screenshot%20from%20the%20desktop.png";
                        GVariantBuilder results;
                        g_variant_builder_init(&results, G_VARIANT_TYPE("a{sv}"));
                        g_variant_builder_add(&results, "{sv}", "uri",
                                              g_variant_new_string(uri.c_str()));
                        call.reply(g_variant_new("(ua{sv})", 0u, &results));
                        break;
                    }
                    case Backend::refuses:
                        // A non-zero response code with empty results is a refusal.
                        call.reply(g_variant_new("(ua{sv})", 1u, nullptr));
                        break;
                    case Backend::neverAnswers:
                        // The call is parked in the harness and never replied to, so only the
                        // capturer's own timeout can end the capture.
                        desktop_.keepUnanswered(std::move(call));
                        break;
                }
            });
        desktop_.startScreenshots();
    }

    // Lists the displays first and expects exactly one, the main display, then captures it.
    // Promises turn both callbacks into blocking waits on the test thread.
    CaptureResult capture(PortalScreenCapturer& capturer) {
        std::promise<ShareableDisplays> listed;
        capturer.shareableDisplays([&](ShareableDisplays d) { listed.set_value(std::move(d)); });
        const auto displays = listed.get_future().get();
        const auto* list = std::get_if<std::vector<DisplayInfo>>(&displays);
        EXPECT_TRUE(list && list->size() == 1 && list->front().id == capturer.mainDisplayID());
        std::promise<CaptureResult> captured;
        capturer.captureImage(capturer.mainDisplayID(), 0, 0,
                              [&](CaptureResult r) { captured.set_value(std::move(r)); });
        auto future = captured.get_future();
        // The 15-second bound stops a capturer that never calls back from hanging the test. An
        // empty CaptureError is returned so the caller's checks fail.
        if (future.wait_for(std::chrono::seconds(15)) != std::future_status::ready) {
            ADD_FAILURE() << "no completion";
            return CaptureError{};
        }
        return future.get();
    }

    PortalHarness desktop_;
    std::filesystem::path shotFile_;
    std::atomic<int> calls_{0};
    // Starts true, so a test sees false only when a Screenshot call actually asked
    // non-interactively.
    std::atomic<bool> askedInteractive_{true};
};

TEST_F(PortalScreenshotTest, AGrantedScreenshotGivesTheDesktopsPixelsAndLeavesNoFileBehind) {
    startDesktop(Backend::grants);
    PortalScreenCapturer capturer(BusAddresses{desktop_.busAddress(), std::nullopt});
    const auto result = capture(capturer);
    const auto* image = std::get_if<CapturedImage>(&result);
    ASSERT_TRUE(image) << std::get<CaptureError>(result).description << desktop_.portalLog();
    const auto expected = desktopPicture();
    EXPECT_EQ(image->width, 3);
    EXPECT_EQ(image->height, 2);
    EXPECT_EQ(image->pixels, expected.pixels);
    // Listing displays must not cost a screenshot: only the capture itself reached the backend.
    EXPECT_EQ(calls_.load(), 1);
    EXPECT_FALSE(askedInteractive_.load()) << "a departure cannot wait for the user to pick";
    EXPECT_FALSE(std::filesystem::exists(shotFile_)) << "the portal's copy stays in Pictures";

    // Asking for access ahead of a departure is one screenshot that is thrown away.
    std::promise<bool> allowed;
    // requestAccess makes a second Screenshot call, which the count of 2 below checks, and that
    // file must be removed too.
    capturer.requestAccess([&](bool yes) { allowed.set_value(yes); });
    EXPECT_TRUE(allowed.get_future().get());
    EXPECT_EQ(calls_.load(), 2);
    EXPECT_FALSE(std::filesystem::exists(shotFile_));
}

class PortalScreenshotRefusedTest : public PortalScreenshotTest,
                                    public ::testing::WithParamInterface<Backend> {};

// The departure reports either as its screenshot failure; the portal's time to answer is
// bounded by the capturer, not by the portal.
TEST_P(PortalScreenshotRefusedTest, IsAFailedCaptureWithNothingLeft) {
    startDesktop(GetParam());
    // 1500 ms is far below capture()'s 15-second wait, so in the neverAnswers case the capturer's
    // own timeout must produce the error.
    PortalScreenCapturer capturer(BusAddresses{desktop_.busAddress(), std::nullopt},
                                  std::chrono::milliseconds(1500));
    const auto result = capture(capturer);
    ASSERT_TRUE(std::holds_alternative<CaptureError>(result));
    EXPECT_FALSE(std::get<CaptureError>(result).description.empty());
    // A refusal or a timeout is not retried.
    EXPECT_EQ(calls_.load(), 1);

    std::promise<bool> allowed;
    capturer.requestAccess([&](bool yes) { allowed.set_value(yes); });
    // The same backend behaviour makes the access request report false.
    EXPECT_FALSE(allowed.get_future().get());
}

INSTANTIATE_TEST_SUITE_P(Portal, PortalScreenshotRefusedTest,
                         ::testing::Values(Backend::refuses, Backend::neverAnswers),
                         [](const auto& param) {
                             // Gives the two instances readable names in the test output.
                             return std::string(param.param == Backend::refuses ? "Refused"
                                                                                : "NeverAnswered");
                         });

}  // namespace
}  // namespace sentrel::linux_platform
