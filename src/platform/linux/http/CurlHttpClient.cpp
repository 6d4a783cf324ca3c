#include "platform/linux/http/CurlHttpClient.hpp"

#include <curl/curl.h>

#include <cmath>
#include <map>
#include <mutex>
#include <thread>
#include <vector>

namespace sentrel::linux_platform {

namespace {

void initializeCurlOnce() {
    static std::once_flag once;
    std::call_once(once, [] { curl_global_init(CURL_GLOBAL_DEFAULT); });
}

std::size_t discardBody(char*, std::size_t size, std::size_t count, void*) {
    return size * count;
}

bool hasControlOrSpace(const std::string& text) {
    for (char c : text) {
        const auto u = static_cast<unsigned char>(c);
        if (u <= 0x20 || u == 0x7f)
            return true;
    }
    return false;
}

bool hasLineBreak(const std::string& text) {
    return text.find_first_of(std::string("\r\n\0", 3)) != std::string::npos;
}

struct Transfer {
    HttpRequest request;
    std::function<void(std::optional<std::string>)> completion;
    std::string body;
    CURL* easy = nullptr;
    curl_slist* headers = nullptr;

    Transfer() = default;
    Transfer(const Transfer&) = delete;
    Transfer& operator=(const Transfer&) = delete;
    ~Transfer() {
        if (headers != nullptr)
            curl_slist_free_all(headers);
        if (easy != nullptr)
            curl_easy_cleanup(easy);
    }
};

}  // namespace

struct CurlHttpClient::Impl {
    Options options;
    CURLM* multi = nullptr;
    std::mutex mutex;
    std::vector<std::unique_ptr<Transfer>> incoming;
    bool stopping = false;
    std::thread thread;

    std::optional<std::string> configure(Transfer& transfer) const;
    void run();
};

// Sets up the transfer; a value describes why it cannot be sent.
std::optional<std::string> CurlHttpClient::Impl::configure(Transfer& transfer) const {
    const HttpRequest& request = transfer.request;
    if (request.method != "POST")
        return std::string("Only POST requests are supported.");
    if (request.url.empty() || hasControlOrSpace(request.url))
        return std::string("The address is not a valid URL.");
    for (const auto& [name, value] : request.headers) {
        if (name.empty() || name.find(':') != std::string::npos || hasLineBreak(name) ||
            hasLineBreak(value))
            return std::string("A request header is malformed.");
    }

    transfer.easy = curl_easy_init();
    if (transfer.easy == nullptr)
        return std::string(curl_easy_strerror(CURLE_OUT_OF_MEMORY));
    CURL* easy = transfer.easy;
    for (const auto& [name, value] : request.headers) {
        const std::string line = name + ": " + value;
        curl_slist* grown = curl_slist_append(transfer.headers, line.c_str());
        if (grown == nullptr)
            return std::string(curl_easy_strerror(CURLE_OUT_OF_MEMORY));
        transfer.headers = grown;
    }
    transfer.body = request.body.value_or(std::string());
    const long timeoutMs =
        std::max(1L, static_cast<long>(std::llround(request.timeout.count() * 1000.0)));

    CURLcode result = CURLE_OK;
    auto set = [&](CURLoption option, auto value) {
        if (result == CURLE_OK)
            result = curl_easy_setopt(easy, option, value);
    };
    set(CURLOPT_URL, request.url.c_str());
    set(CURLOPT_PROTOCOLS_STR, "https");
    set(CURLOPT_REDIR_PROTOCOLS_STR, "https");
    set(CURLOPT_FOLLOWLOCATION, options.maxRedirects > 0 ? 1L : 0L);
    set(CURLOPT_MAXREDIRS, options.maxRedirects);
    set(CURLOPT_SSL_VERIFYPEER, 1L);
    set(CURLOPT_SSL_VERIFYHOST, 2L);
    if (!options.caFile.empty())
        set(CURLOPT_CAINFO, options.caFile.c_str());
    set(CURLOPT_TIMEOUT_MS, timeoutMs);
    set(CURLOPT_CONNECTTIMEOUT_MS, timeoutMs);
    set(CURLOPT_NOSIGNAL, 1L);
    set(CURLOPT_POST, 1L);
    set(CURLOPT_POSTFIELDSIZE_LARGE, static_cast<curl_off_t>(transfer.body.size()));
    set(CURLOPT_POSTFIELDS, transfer.body.c_str());
    set(CURLOPT_HTTPHEADER, transfer.headers);
    set(CURLOPT_WRITEFUNCTION, &discardBody);
    if (result != CURLE_OK)
        return std::string(curl_easy_strerror(result));
    return std::nullopt;
}

void CurlHttpClient::Impl::run() {
    std::map<CURL*, std::unique_ptr<Transfer>> active;
    for (;;) {
        std::vector<std::unique_ptr<Transfer>> fresh;
        {
            std::lock_guard lock(mutex);
            if (stopping)
                break;
            fresh.swap(incoming);
        }
        for (auto& transfer : fresh) {
            if (auto error = configure(*transfer)) {
                transfer->completion(std::move(error));
                continue;
            }
            if (curl_multi_add_handle(multi, transfer->easy) != CURLM_OK) {
                transfer->completion(std::string(curl_easy_strerror(CURLE_FAILED_INIT)));
                continue;
            }
            CURL* easy = transfer->easy;
            active.emplace(easy, std::move(transfer));
        }

        int running = 0;
        curl_multi_perform(multi, &running);
        int queued = 0;
        while (CURLMsg* message = curl_multi_info_read(multi, &queued)) {
            if (message->msg != CURLMSG_DONE)
                continue;
            CURL* easy = message->easy_handle;
            const CURLcode result = message->data.result;
            curl_multi_remove_handle(multi, easy);
            auto node = active.extract(easy);
            if (node.empty())
                continue;
            auto completion = std::move(node.mapped()->completion);
            node.mapped().reset();
            // The status code and body are not looked at: any response counts as delivered.
            if (result == CURLE_OK)
                completion(std::nullopt);
            else
                completion(std::string(curl_easy_strerror(result)));
        }
        curl_multi_poll(multi, nullptr, 0, 1000, nullptr);
    }
    for (auto& [easy, transfer] : active)
        curl_multi_remove_handle(multi, easy);
}

CurlHttpClient::CurlHttpClient() : CurlHttpClient(Options{}) {}

CurlHttpClient::CurlHttpClient(Options options) : impl_(std::make_unique<Impl>()) {
    initializeCurlOnce();
    impl_->options = std::move(options);
    impl_->multi = curl_multi_init();
    impl_->thread = std::thread([impl = impl_.get()] { impl->run(); });
}

CurlHttpClient::~CurlHttpClient() {
    {
        std::lock_guard lock(impl_->mutex);
        impl_->stopping = true;
    }
    curl_multi_wakeup(impl_->multi);
    impl_->thread.join();
    impl_->incoming.clear();
    curl_multi_cleanup(impl_->multi);
}

void CurlHttpClient::send(HttpRequest request,
                          std::function<void(std::optional<std::string>)> completion) {
    auto transfer = std::make_unique<Transfer>();
    transfer->request = std::move(request);
    transfer->completion = std::move(completion);
    {
        std::lock_guard lock(impl_->mutex);
        impl_->incoming.push_back(std::move(transfer));
    }
    curl_multi_wakeup(impl_->multi);
}

}  // namespace sentrel::linux_platform
