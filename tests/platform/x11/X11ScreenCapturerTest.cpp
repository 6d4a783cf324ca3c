#include "platform/linux/x11/X11ScreenCapturer.hpp"

#include <gtest/gtest.h>
#include <xcb/randr.h>

#include <cstdlib>
#include <future>
#include <thread>

#include "platform/fixtures/XcbTestClient.hpp"
#include "platform/fixtures/XvfbServer.hpp"

namespace sentrel::linux_platform {
namespace {

using platform_testing::XcbTestClient;
using platform_testing::XvfbServer;

constexpr int kWidth = 320;
constexpr int kHeight = 240;

// Waits for a completion and notes the thread it came on.
template <class T>
struct Answer {
    T value;
    std::thread::id thread;
};

template <class T, class Call>
Answer<T> await(Call call) {
    auto promise = std::make_shared<std::promise<Answer<T>>>();
    auto future = promise->get_future();
    call([promise](T value) {
        promise->set_value(Answer<T>{std::move(value), std::this_thread::get_id()});
    });
    EXPECT_EQ(future.wait_for(std::chrono::seconds(10)), std::future_status::ready);
    return future.get();
}

// B, G, R at a point of a captured image.
std::array<int, 3> pixelAt(const CapturedImage& image, int x, int y) {
    const auto* p = image.pixels.data() + image.bytesPerRow * static_cast<std::size_t>(y) +
                    static_cast<std::size_t>(x) * 4;
    return {p[0], p[1], p[2]};
}

class X11ScreenCapturerTest : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        server = std::make_unique<XvfbServer>(XvfbServer::Options{kWidth, kHeight, 24, {"-br"}});
    }
    static void TearDownTestSuite() { server.reset(); }
    static inline std::unique_ptr<XvfbServer> server;

    XcbTestClient client{server->displayName()};
    X11ScreenCapturer capturer{server->displayName(), false};
};

TEST_F(X11ScreenCapturerTest, TheMainDisplayIsCapturedPixelForPixel) {
    const auto red = client.createWindow(10, 20, 50, 40, 0xff0000);
    const auto blue = client.createWindow(100, 110, 30, 30, 0x0000ff);
    const auto grey = client.createWindow(200, 5, 8, 8, 0x406080);

    const auto mainID = capturer.mainDisplayID();
    ASSERT_NE(mainID, 0u);
    EXPECT_EQ(mainID, client.root()) << "Xvfb has no primary output: the whole screen";

    const auto displays =
        await<ShareableDisplays>([&](auto done) { capturer.shareableDisplays(std::move(done)); });
    EXPECT_NE(displays.thread, std::this_thread::get_id());
    const auto* list = std::get_if<std::vector<DisplayInfo>>(&displays.value);
    ASSERT_TRUE(list);
    const auto main = std::find_if(list->begin(), list->end(),
                                   [&](const DisplayInfo& d) { return d.id == mainID; });
    ASSERT_NE(main, list->end());
    EXPECT_EQ(main->width, kWidth);
    EXPECT_EQ(main->height, kHeight);

    const auto captured = await<CaptureResult>([&](auto done) {
        capturer.captureImage(main->id, main->width, main->height, std::move(done));
    });
    EXPECT_NE(captured.thread, std::this_thread::get_id());
    const auto* image = std::get_if<CapturedImage>(&captured.value);
    ASSERT_TRUE(image) << std::get<CaptureError>(captured.value).description;
    EXPECT_EQ(image->width, kWidth);
    EXPECT_EQ(image->height, kHeight);
    EXPECT_EQ(image->bytesPerRow, std::size_t{kWidth} * 4);
    ASSERT_EQ(image->pixels.size(), image->bytesPerRow * kHeight);

    using BGR = std::array<int, 3>;
    EXPECT_EQ(pixelAt(*image, 10, 20), (BGR{0, 0, 255}));
    EXPECT_EQ(pixelAt(*image, 59, 59), (BGR{0, 0, 255}));
    EXPECT_EQ(pixelAt(*image, 60, 20), (BGR{0, 0, 0})) << "just right of the red window";
    EXPECT_EQ(pixelAt(*image, 115, 125), (BGR{255, 0, 0}));
    EXPECT_EQ(pixelAt(*image, 203, 7), (BGR{0x80, 0x60, 0x40}));
    EXPECT_EQ(pixelAt(*image, 0, 0), (BGR{0, 0, 0}));
    EXPECT_EQ(image->pixels[3], 0xff);

    client.destroyWindow(red);
    client.destroyWindow(blue);
    client.destroyWindow(grey);
}

TEST_F(X11ScreenCapturerTest, APrimaryOutputBecomesTheMainDisplay) {
    xcb_connection_t* c = client.raw();
    auto* resources = xcb_randr_get_screen_resources_current_reply(
        c, xcb_randr_get_screen_resources_current(c, client.root()), nullptr);
    ASSERT_TRUE(resources);
    ASSERT_GT(xcb_randr_get_screen_resources_current_outputs_length(resources), 0);
    const xcb_randr_output_t output = xcb_randr_get_screen_resources_current_outputs(resources)[0];
    std::free(resources);
    xcb_randr_set_output_primary(c, client.root(), output);
    client.sync();

    EXPECT_EQ(capturer.mainDisplayID(), output);
    const auto captured = await<CaptureResult>(
        [&](auto done) { capturer.captureImage(output, kWidth, kHeight, std::move(done)); });
    ASSERT_TRUE(std::holds_alternative<CapturedImage>(captured.value));

    xcb_randr_set_output_primary(c, client.root(), XCB_NONE);
    client.sync();
    EXPECT_EQ(capturer.mainDisplayID(), client.root());
}

TEST_F(X11ScreenCapturerTest, CapturesThatCannotBeMadeAnswerWithAnError) {
    struct Case {
        const char* name;
        std::uint32_t id;
        int width;
        int height;
        std::string description;
    };
    const std::vector<Case> cases = {
        {"a size that is no longer the display's", client.root(), kWidth / 2, kHeight,
         "The display's size changed."},
        {"an unknown display", 0x1234567, kWidth, kHeight, "The display is no longer connected."},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const auto captured = await<CaptureResult>(
            [&](auto done) { capturer.captureImage(c.id, c.width, c.height, std::move(done)); });
        const auto* error = std::get_if<CaptureError>(&captured.value);
        ASSERT_TRUE(error);
        EXPECT_EQ(error->description, c.description);
    }

    for (auto* none : {new X11ScreenCapturer(std::nullopt, false),
                       new X11ScreenCapturer(server->displayName(), true)}) {
        std::unique_ptr<X11ScreenCapturer> owned(none);
        EXPECT_EQ(owned->mainDisplayID(), 0u);
        const auto displays =
            await<ShareableDisplays>([&](auto done) { owned->shareableDisplays(std::move(done)); });
        ASSERT_TRUE(std::holds_alternative<CaptureError>(displays.value));
        EXPECT_EQ(std::get<CaptureError>(displays.value).description,
                  "No X11 display is available for a screenshot.");
        const auto captured = await<CaptureResult>(
            [&](auto done) { owned->captureImage(1, kWidth, kHeight, std::move(done)); });
        EXPECT_TRUE(std::holds_alternative<CaptureError>(captured.value));
    }
}

TEST(X11DisplayLayoutTest, ThePrimaryOutputIsMainElseTheWholeScreen) {
    DisplayLayout layout;
    layout.rootID = 0x100;
    layout.rootWidth = 3840;
    layout.rootHeight = 1080;
    layout.outputs = {{0x41, false, 0, 0, 1920, 1080}, {0x42, false, 1920, 0, 1920, 1080}};
    EXPECT_EQ(mainDisplayOf(layout), 0x100u);
    layout.outputs[1].primary = true;
    EXPECT_EQ(mainDisplayOf(layout), 0x42u);

    const auto displays = displaysOf(layout);
    ASSERT_EQ(displays.size(), 3u);
    EXPECT_EQ(displays[1].id, 0x42u);
    EXPECT_EQ(displays[1].width, 1920);
    EXPECT_EQ(displays[2].id, 0x100u);
    EXPECT_EQ(displays[2].width, 3840);

    layout.outputs.clear();
    EXPECT_EQ(mainDisplayOf(layout), 0x100u);
}

TEST(X11PixelConversionTest, EveryServerLayoutBecomesBgrx) {
    using Bytes = std::vector<std::uint8_t>;
    struct Case {
        const char* name;
        PixelFormat format;
        Bytes data;  // two pixels: orange (ff8000), then blue (0000ff), plus row padding
        std::optional<Bytes> expected;
    };
    const Bytes orangeBlue{0x00, 0x80, 0xff, 0xff, 0xff, 0x00, 0x00, 0xff};
    const std::vector<Case> cases = {
        {"32 bits, least significant byte first",
         PixelFormat{32, 32, false},
         {0x00, 0x80, 0xff, 0x00, 0xff, 0x00, 0x00, 0x00},
         orangeBlue},
        {"32 bits, most significant byte first",
         PixelFormat{32, 32, true},
         {0x00, 0xff, 0x80, 0x00, 0x00, 0x00, 0x00, 0xff},
         orangeBlue},
        {"24 bits packed, rows padded to 32 bits",
         PixelFormat{24, 32, false},
         {0x00, 0x80, 0xff, 0xff, 0x00, 0x00, 0xaa, 0xbb},
         orangeBlue},
        {"16 bits 5-6-5",
         PixelFormat{16, 32, false, 0xf800, 0x07e0, 0x001f},
         {0x00, 0xfc, 0x1f, 0x00},
         Bytes{0x00, 0x82, 0xff, 0xff, 0xff, 0x00, 0x00, 0xff}},
        {"blue and red swapped by the visual",
         PixelFormat{32, 32, false, 0x0000ff, 0x00ff00, 0xff0000},
         {0xff, 0x80, 0x00, 0x00, 0x00, 0x00, 0xff, 0x00},
         orangeBlue},
        {"data cut short", PixelFormat{32, 32, false}, {0x00, 0x80, 0xff, 0x00}, std::nullopt},
        {"8 bits per pixel", PixelFormat{8, 32, false}, Bytes(8, 0), std::nullopt},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const auto image = convertToBgrx(c.data.data(), c.data.size(), 2, 1, c.format);
        ASSERT_EQ(image.has_value(), c.expected.has_value());
        if (image) {
            EXPECT_EQ(image->pixels, *c.expected);
            EXPECT_EQ(image->bytesPerRow, 8u);
        }
    }
}

}  // namespace
}  // namespace sentrel::linux_platform
