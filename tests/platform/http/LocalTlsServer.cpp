#include "platform/http/LocalTlsServer.hpp"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <openssl/err.h>
#include <openssl/ssl.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/time.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <stdexcept>

namespace sentrel::test {

namespace {

// A listening socket on 127.0.0.1 with a port of the kernel's choice.
int listenOnLoopback(int& port) {
    const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd < 0)
        throw std::runtime_error("socket");
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    address.sin_port = 0;
    if (::bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 ||
        ::listen(fd, 8) != 0)
        throw std::runtime_error("bind/listen");
    socklen_t length = sizeof address;
    ::getsockname(fd, reinterpret_cast<sockaddr*>(&address), &length);
    port = ntohs(address.sin_port);
    return fd;
}

// The next connection, or -1 when `stop` became true first.
int acceptUnlessStopped(int listener, const std::atomic<bool>& stop) {
    while (!stop.load()) {
        pollfd p{listener, POLLIN, 0};
        if (::poll(&p, 1, 50) > 0)
            return ::accept4(listener, nullptr, nullptr, SOCK_CLOEXEC);
    }
    return -1;
}

std::string lowercased(std::string text) {
    std::transform(text.begin(), text.end(), text.begin(),
                   [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    return text;
}

}  // namespace

LocalTlsServer::LocalTlsServer(const std::string& certificateFile, const std::string& keyFile) {
    SSL_CTX* context = SSL_CTX_new(TLS_server_method());
    if (context == nullptr ||
        SSL_CTX_use_certificate_chain_file(context, certificateFile.c_str()) != 1 ||
        SSL_CTX_use_PrivateKey_file(context, keyFile.c_str(), SSL_FILETYPE_PEM) != 1)
        throw std::runtime_error("TLS context");
    context_ = context;
    listener_ = listenOnLoopback(port_);
    thread_ = std::thread([this] { serve(); });
}

LocalTlsServer::~LocalTlsServer() {
    stop_ = true;
    thread_.join();
    ::close(listener_);
    SSL_CTX_free(static_cast<SSL_CTX*>(context_));
}

void LocalTlsServer::replyFirstWith(Reply reply, std::string location) {
    std::lock_guard lock(mutex_);
    firstReply_ = reply;
    location_ = std::move(location);
}

std::vector<LocalTlsServer::Received> LocalTlsServer::received() const {
    std::lock_guard lock(mutex_);
    return received_;
}

void LocalTlsServer::serve() {
    for (;;) {
        const int fd = acceptUnlessStopped(listener_, stop_);
        if (fd < 0)
            return;
        handle(fd);
        ::close(fd);
    }
}

void LocalTlsServer::handle(int fd) {
    timeval limit{2, 0};  // a stuck client cannot hold the server
    ::setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &limit, sizeof limit);
    SSL* ssl = SSL_new(static_cast<SSL_CTX*>(context_));
    SSL_set_fd(ssl, fd);
    if (SSL_accept(ssl) != 1) {
        ++handshakeFailures_;
        ERR_clear_error();
        SSL_free(ssl);
        return;
    }

    std::string data;
    char buffer[4096];
    std::size_t headerEnd = std::string::npos;
    while ((headerEnd = data.find("\r\n\r\n")) == std::string::npos) {
        const int n = SSL_read(ssl, buffer, sizeof buffer);
        if (n <= 0)
            break;
        data.append(buffer, static_cast<std::size_t>(n));
    }
    Received request;
    if (headerEnd != std::string::npos) {
        const std::string head = data.substr(0, headerEnd);
        std::size_t lineEnd = head.find("\r\n");
        request.requestLine = head.substr(0, lineEnd);
        while (lineEnd != std::string::npos) {
            const std::size_t start = lineEnd + 2;
            lineEnd = head.find("\r\n", start);
            const std::string line = head.substr(start, lineEnd - start);
            const auto colon = line.find(':');
            if (colon == std::string::npos)
                continue;
            std::string value = line.substr(colon + 1);
            value.erase(0, value.find_first_not_of(' '));
            request.headers[lowercased(line.substr(0, colon))] = value;
        }
        std::size_t length = 0;
        if (auto it = request.headers.find("content-length"); it != request.headers.end())
            length = std::stoul(it->second);
        request.body = data.substr(headerEnd + 4);
        while (request.body.size() < length) {
            const int n = SSL_read(ssl, buffer, sizeof buffer);
            if (n <= 0)
                break;
            request.body.append(buffer, static_cast<std::size_t>(n));
        }
    }

    Reply reply = Reply::ok;
    std::string location;
    {
        std::lock_guard lock(mutex_);
        if (received_.empty()) {
            reply = firstReply_;
            location = location_;
        }
        received_.push_back(request);
    }

    std::string response;
    switch (reply) {
        case Reply::ok:
            response = "HTTP/1.1 200 OK\r\nContent-Length: 2\r\nConnection: close\r\n\r\nok";
            break;
        case Reply::serverError:
            response =
                "HTTP/1.1 500 Internal Server Error\r\nContent-Length: 0\r\nConnection: "
                "close\r\n\r\n";
            break;
        case Reply::redirect:
            response = "HTTP/1.1 307 Temporary Redirect\r\nLocation: " + location +
                       "\r\nContent-Length: 0\r\nConnection: close\r\n\r\n";
            break;
        case Reply::neverAnswer:
            // Hold the connection, saying nothing, until the client gives up or the test ends.
            while (!stop_.load()) {
                pollfd p{fd, POLLIN, 0};
                if (::poll(&p, 1, 50) > 0) {
                    const int n = SSL_read(ssl, buffer, sizeof buffer);
                    if (n <= 0)
                        break;
                }
            }
            break;
    }
    if (!response.empty())
        SSL_write(ssl, response.data(), static_cast<int>(response.size()));
    SSL_shutdown(ssl);
    ERR_clear_error();
    SSL_free(ssl);
}

PlainListener::PlainListener() {
    listener_ = listenOnLoopback(port_);
    thread_ = std::thread([this] {
        for (;;) {
            const int fd = acceptUnlessStopped(listener_, stop_);
            if (fd < 0)
                return;
            ++connections_;
            ::close(fd);
        }
    });
}

PlainListener::~PlainListener() {
    stop_ = true;
    thread_.join();
    ::close(listener_);
}

}  // namespace sentrel::test
