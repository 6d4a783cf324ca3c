#pragma once

// Small servers on 127.0.0.1 for the HTTPS client's tests: one speaking TLS with a given
// certificate, one plain TCP listener that only counts who connects.

#include <unistd.h>

#include <atomic>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "platform/fixtures/TemporaryFolder.hpp"

namespace sentrel::test {

// A test CA, a server certificate it signed for 127.0.0.1, and a self-signed one it did not,
// made with the openssl tool in a temporary folder that goes with this object.
class TestCertificates {
public:
    TestCertificates() {
        const std::string d = dir_.path().string();
        const std::string ec = " -newkey ec -pkeyopt ec_paramgen_curve:prime256v1 -nodes";
        std::ofstream(dir_ / "server.ext") << "subjectAltName=IP:127.0.0.1\n"
                                              "basicConstraints=CA:FALSE\n"
                                              "keyUsage=critical,digitalSignature\n"
                                              "extendedKeyUsage=serverAuth\n";
        const std::string commands[] = {
            "openssl req -x509 -new" + ec + " -keyout " + d + "/ca.key -out " + d +
                "/ca.pem -days 2 -subj /CN=Sentrel-Test-CA"
                " -addext basicConstraints=critical,CA:TRUE"
                " -addext keyUsage=critical,keyCertSign,cRLSign",
            "openssl req -new" + ec + " -keyout " + d + "/server.key -out " + d +
                "/server.csr -subj /CN=127.0.0.1",
            "openssl x509 -req -in " + d + "/server.csr -CA " + d + "/ca.pem -CAkey " + d +
                "/ca.key -CAcreateserial -out " + d + "/server.pem -days 2 -extfile " + d +
                "/server.ext",
            "openssl req -x509 -new" + ec + " -keyout " + d + "/rogue.key -out " + d +
                "/rogue.pem -days 2 -subj /CN=127.0.0.1 -addext subjectAltName=IP:127.0.0.1",
        };
        for (const auto& command : commands) {
            if (std::system((command + " >/dev/null 2>&1").c_str()) != 0)
                return;
        }
        ready_ = true;
    }
    bool ready() const { return ready_; }
    std::string path(const char* name) const { return (dir_ / name).string(); }

private:
    platform_testing::TemporaryFolder dir_{"sentrel-tls-"};
    bool ready_ = false;
};

class LocalTlsServer {
public:
    enum class Reply { ok, serverError, redirect, neverAnswer };

    struct Received {
        std::string requestLine;
        std::map<std::string, std::string> headers;  // names lower-cased
        std::string body;
    };

    LocalTlsServer(const std::string& certificateFile, const std::string& keyFile);
    ~LocalTlsServer();
    LocalTlsServer(const LocalTlsServer&) = delete;
    LocalTlsServer& operator=(const LocalTlsServer&) = delete;

    int port() const { return port_; }
    // How the first request is answered; every later one gets 200.
    void replyFirstWith(Reply reply, std::string location = {});

    std::vector<Received> received() const;
    int handshakeFailures() const { return handshakeFailures_.load(); }

private:
    void serve();
    void handle(int fd);

    void* context_ = nullptr;  // SSL_CTX
    int listener_ = -1;
    int port_ = 0;
    std::atomic<bool> stop_{false};
    std::atomic<int> handshakeFailures_{0};
    mutable std::mutex mutex_;
    Reply firstReply_ = Reply::ok;
    std::string location_;
    std::vector<Received> received_;
    std::thread thread_;
};

class PlainListener {
public:
    PlainListener();
    ~PlainListener();
    PlainListener(const PlainListener&) = delete;
    PlainListener& operator=(const PlainListener&) = delete;
    int port() const { return port_; }
    int connections() const { return connections_.load(); }

private:
    int listener_ = -1;
    int port_ = 0;
    std::atomic<bool> stop_{false};
    std::atomic<int> connections_{0};
    std::thread thread_;
};

}  // namespace sentrel::test
