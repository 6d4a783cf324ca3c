#pragma once

// Small servers on 127.0.0.1 for the HTTPS client's tests: one speaking TLS with a given
// certificate, one plain TCP listener that only counts who connects.

#include <atomic>
#include <map>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace sentrel::test {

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
