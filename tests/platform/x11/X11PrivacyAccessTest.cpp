#include "platform/linux/x11/X11PrivacyAccess.hpp"

#include <gtest/gtest.h>

#include "platform/fixtures/XvfbServer.hpp"

namespace sentrel::linux_platform {
namespace {

using platform_testing::XvfbServer;

struct Access {
    bool trusted;
    bool preflight;
    bool request;
    bool operator==(const Access&) const = default;
};

std::ostream& operator<<(std::ostream& out, const Access& a) {
    return out << "{trusted " << a.trusted << ", preflight " << a.preflight << ", request "
               << a.request << "}";
}

Access askAll(X11PrivacyAccess access) {
    return Access{access.accessibilityTrusted(), access.screenCapturePreflight(),
                  access.screenCaptureRequest()};
}

TEST(X11PrivacyAccessTest, AccessFollowsTheDisplayAndItsXtestExtension) {
    XvfbServer withXtest(XvfbServer::Options{.uncommonDisplayNumber = true});
    XvfbServer withoutXtest(XvfbServer::Options{.arguments = {"-extension", "XTEST"}});

    EXPECT_EQ(askAll(X11PrivacyAccess(withXtest.displayName(), false)), (Access{true, true, true}));
    EXPECT_EQ(askAll(X11PrivacyAccess(withoutXtest.displayName(), false)),
              (Access{false, true, true}));
    EXPECT_EQ(askAll(X11PrivacyAccess(withXtest.displayName(), true)),
              (Access{false, false, false}))
        << "a Wayland session";
    EXPECT_EQ(askAll(X11PrivacyAccess(std::nullopt, false)), (Access{false, false, false}));

    X11PrivacyAccess afterwards(withXtest.displayName(), false);
    withXtest.stop();
    EXPECT_EQ(askAll(std::move(afterwards)), (Access{false, false, false}))
        << "the display went away";
}

}  // namespace
}  // namespace sentrel::linux_platform
