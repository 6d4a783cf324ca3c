// The libcurl webhook client against servers on 127.0.0.1, with a certificate authority made for
// the test run: what arrives, and that nothing but verified https is ever spoken.

#include "platform/linux/http/CurlHttpClient.hpp"

#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <future>
#include <thread>

#include <nlohmann/json.hpp>

#include "core/actions/Webhook.hpp"
#include "platform/http/LocalTlsServer.hpp"
#include "platform/sim/RecordingLogSink.hpp"

namespace sentrel::test {
namespace {

namespace fs = std::filesystem;
using linux_platform::CurlHttpClient;
using Steady = std::chrono::steady_clock;

class CurlHttpClientTest : public ::testing::Test {
protected:
    static void SetUpTestSuite() { certificates_ = new TestCertificates(); }
    static void TearDownTestSuite() {
        delete certificates_;
        certificates_ = nullptr;
    }
    void SetUp() override { ASSERT_TRUE(certificates_->ready()) << "openssl could not make certs"; }

    static std::unique_ptr<LocalTlsServer> trustedServer() {
        return std::make_unique<LocalTlsServer>(certificates_->path("server.pem"),
                                                certificates_->path("server.key"));
    }
    static CurlHttpClient::Options trustingTestCA() {
        CurlHttpClient::Options options;
        options.caFile = certificates_->path("ca.pem");
        return options;
    }
    static std::string url(int port, const std::string& path = "/hook?token=s3cret") {
        return "https://127.0.0.1:" + std::to_string(port) + path;
    }

    struct Outcome {
        std::optional<std::string> error;
        double seconds;
    };
    // Sends and waits for the completion, which must come.
    static Outcome sendAndWait(HttpClient& client, HttpRequest request) {
        auto promise = std::make_shared<std::promise<std::optional<std::string>>>();
        auto future = promise->get_future();
        const auto start = Steady::now();
        client.send(std::move(request),
                    [promise](std::optional<std::string> error) { promise->set_value(error); });
        EXPECT_EQ(future.wait_for(std::chrono::seconds(30)), std::future_status::ready);
        const double seconds = std::chrono::duration<double>(Steady::now() - start).count();
        return Outcome{future.get(), seconds};
    }
    static HttpRequest webhook(const std::string& address) {
        return webhook::makeRequest(address, "both", SystemClock().now());
    }

    static TestCertificates* certificates_;
};

TestCertificates* CurlHttpClientTest::certificates_ = nullptr;

TEST_F(CurlHttpClientTest, PostsTheJsonBodyWithItsContentTypeAndIgnoresTheStatus) {
    for (auto reply : {LocalTlsServer::Reply::ok, LocalTlsServer::Reply::serverError}) {
        auto server = trustedServer();
        server->replyFirstWith(reply);
        CurlHttpClient client(trustingTestCA());
        const auto outcome = sendAndWait(client, webhook(url(server->port())));
        EXPECT_EQ(outcome.error, std::nullopt);

        const auto received = server->received();
        ASSERT_EQ(received.size(), 1u);
        EXPECT_EQ(received[0].requestLine, "POST /hook?token=s3cret HTTP/1.1");
        EXPECT_EQ(received[0].headers.at("content-type"), "application/json");
        const auto body = nlohmann::json::parse(received[0].body);
        EXPECT_EQ(body.size(), 3u);
        EXPECT_EQ(body["event"], "sentrel.departed");
        EXPECT_EQ(body["mode"], "both");
        EXPECT_EQ(body["timestamp"].get<std::string>().size(), 20u);  // 2025-01-31T08:15:00Z
    }
}

TEST_F(CurlHttpClientTest, PlainHttpIsNeverSpoken) {
    PlainListener plain;
    CurlHttpClient client(trustingTestCA());
    const auto outcome =
        sendAndWait(client, webhook("http://127.0.0.1:" + std::to_string(plain.port()) + "/hook"));
    EXPECT_TRUE(outcome.error.has_value());
    EXPECT_EQ(plain.connections(), 0);
}

TEST_F(CurlHttpClientTest, AnUntrustedCertificateFailsBeforeAnythingIsSent) {
    LocalTlsServer rogue(certificates_->path("rogue.pem"), certificates_->path("rogue.key"));
    CurlHttpClient client(trustingTestCA());
    const auto outcome = sendAndWait(client, webhook(url(rogue.port())));
    ASSERT_TRUE(outcome.error.has_value());
    EXPECT_TRUE(rogue.received().empty());
    // The server's side of the refused handshake ends on its own thread, possibly after the
    // client has already reported the failure.
    for (int i = 0; i < 500 && rogue.handshakeFailures() == 0; ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    EXPECT_EQ(rogue.handshakeFailures(), 1);
    // Without the test CA the client trusts only the system's authorities.
    auto server = trustedServer();
    CurlHttpClient systemTrust;
    EXPECT_TRUE(sendAndWait(systemTrust, webhook(url(server->port()))).error.has_value());
    EXPECT_TRUE(server->received().empty());
}

TEST_F(CurlHttpClientTest, RedirectsAreFollowedOnlyToHttps) {
    PlainListener plain;
    {
        auto server = trustedServer();
        server->replyFirstWith(LocalTlsServer::Reply::redirect,
                               "http://127.0.0.1:" + std::to_string(plain.port()) + "/downgraded");
        CurlHttpClient client(trustingTestCA());
        EXPECT_TRUE(sendAndWait(client, webhook(url(server->port()))).error.has_value());
        EXPECT_EQ(server->received().size(), 1u);
        EXPECT_EQ(plain.connections(), 0);
    }
    {
        auto server = trustedServer();
        server->replyFirstWith(LocalTlsServer::Reply::redirect, url(server->port(), "/moved"));
        CurlHttpClient client(trustingTestCA());
        EXPECT_EQ(sendAndWait(client, webhook(url(server->port()))).error, std::nullopt);
        const auto received = server->received();
        ASSERT_EQ(received.size(), 2u);
        EXPECT_EQ(received[1].requestLine, "POST /moved HTTP/1.1");
        EXPECT_EQ(received[1].body, received[0].body);
    }
}

TEST_F(CurlHttpClientTest, MalformedAddressesAndHeadersAreNotSent) {
    auto server = trustedServer();
    CurlHttpClient client(trustingTestCA());
    EXPECT_TRUE(
        sendAndWait(client, webhook(url(server->port(), "/a\r\nX-Injected: 1"))).error.has_value());
    EXPECT_TRUE(sendAndWait(client, webhook(url(server->port(), "/a b"))).error.has_value());
    auto request = webhook(url(server->port()));
    request.headers.emplace_back("X-Note", "a\r\nX-Injected: 1");
    EXPECT_TRUE(sendAndWait(client, request).error.has_value());
    EXPECT_TRUE(server->received().empty());
}

TEST_F(CurlHttpClientTest, AServerThatNeverAnswersFailsAtTheTimeOut) {
    auto server = trustedServer();
    server->replyFirstWith(LocalTlsServer::Reply::neverAnswer);
    CurlHttpClient client(trustingTestCA());
    auto request = webhook(url(server->port()));
    request.timeout = Seconds{1.5};
    const auto outcome = sendAndWait(client, request);
    ASSERT_TRUE(outcome.error.has_value());
    EXPECT_GE(outcome.seconds, 1.4);
    EXPECT_LT(outcome.seconds, 10.0);
    EXPECT_EQ(server->received().size(), 1u);  // it did arrive; the answer never came
}

// The webhook as the engine sends it: ten seconds, then one line on standard output that holds
// neither the address's path nor its secret.
TEST_F(CurlHttpClientTest, TheWebhookGivesUpAfterTenSecondsWithoutLoggingTheAddress) {
    auto server = trustedServer();
    server->replyFirstWith(LocalTlsServer::Reply::neverAnswer);
    CurlHttpClient client(trustingTestCA());
    sim::RecordingLogSink log;
    const auto start = Steady::now();
    webhook::send(client, log, url(server->port()), "watchMode", SystemClock().now());
    while (log.stdoutLines().empty() && Steady::now() - start < std::chrono::seconds(30))
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    const double seconds = std::chrono::duration<double>(Steady::now() - start).count();
    const auto lines = log.stdoutLines();
    ASSERT_EQ(lines.size(), 1u);
    EXPECT_GE(seconds, 9.5);
    EXPECT_LT(seconds, 20.0);
    EXPECT_EQ(lines[0].rfind("[ActionEngine] Webhook failed: ", 0), 0u) << lines[0];
    EXPECT_EQ(lines[0].find("s3cret"), std::string::npos);
    EXPECT_EQ(lines[0].find("/hook"), std::string::npos);
    EXPECT_EQ(lines[0].find("127.0.0.1"), std::string::npos);
    EXPECT_TRUE(log.systemLines().empty());
}

TEST_F(CurlHttpClientTest, DestroyingTheClientDoesNotWaitForATransfer) {
    auto server = trustedServer();
    server->replyFirstWith(LocalTlsServer::Reply::neverAnswer);
    std::atomic<bool> completed{false};
    const auto start = Steady::now();
    {
        CurlHttpClient client(trustingTestCA());
        client.send(webhook(url(server->port())),
                    [&completed](std::optional<std::string>) { completed = true; });
        std::this_thread::sleep_for(std::chrono::milliseconds(300));
    }
    EXPECT_LT(std::chrono::duration<double>(Steady::now() - start).count(), 5.0);
    EXPECT_FALSE(completed.load());
}

}  // namespace
}  // namespace sentrel::test
