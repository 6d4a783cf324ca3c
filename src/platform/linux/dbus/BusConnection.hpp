#pragma once

#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <stdexcept>
#include <string>
#include <utility>
#include <vector>

// GIO's types, declared as GIO does, so that this header stays free of GLib's own: Qt code
// includes it, and GLib's headers use names that Qt defines as macros.
// NOLINTBEGIN(bugprone-reserved-identifier): GLib's own tag names.
using GDBusConnection = struct _GDBusConnection;
using GDBusMethodInvocation = struct _GDBusMethodInvocation;
using GVariant = struct _GVariant;
// NOLINTEND(bugprone-reserved-identifier)

namespace sentrel::linux_platform {

// Where the session's buses are. Adapters get these addresses explicitly, so a test can point
// them at buses of its own and nothing ever falls back to the user's real buses.
struct BusAddresses {
    std::optional<std::string> session;
    std::optional<std::string> system;

    // $DBUS_SESSION_BUS_ADDRESS, else $XDG_RUNTIME_DIR/bus when it exists;
    // $DBUS_SYSTEM_BUS_ADDRESS, else /run/dbus/system_bus_socket when it exists.
    static BusAddresses ofThisSession();
};

// How long a call to another service may keep the caller waiting.
inline constexpr std::chrono::milliseconds kBusCallTimeout{500};

// One owned reference to a GVariant; a floating one is sunk when taken.
class VariantRef {
public:
    VariantRef() = default;
    // Takes `variant` over (a full reference, or a floating one, which is sunk).
    explicit VariantRef(GVariant* variant);
    ~VariantRef();
    VariantRef(const VariantRef& other);
    VariantRef& operator=(const VariantRef& other);
    VariantRef(VariantRef&& other) noexcept;
    VariantRef& operator=(VariantRef&& other) noexcept;

    GVariant* get() const { return variant_; }
    explicit operator bool() const { return variant_ != nullptr; }

private:
    GVariant* variant_ = nullptr;
};

// A file descriptor of one's own, closed when destroyed.
class UnixFd {
public:
    explicit UnixFd(int fd) : fd_(fd) {}
    ~UnixFd();
    UnixFd(const UnixFd&) = delete;
    UnixFd& operator=(const UnixFd&) = delete;
    UnixFd(UnixFd&& other) noexcept : fd_(std::exchange(other.fd_, -1)) {}
    UnixFd& operator=(UnixFd&& other) noexcept;
    int get() const { return fd_; }

private:
    int fd_ = -1;
};

// A failed bus call: the D-Bus error's name ("org.freedesktop.DBus.Error.ServiceUnknown"; a
// local failure gets the name of the bus error it stands for) and its message.
class BusError : public std::runtime_error {
public:
    BusError(std::string name, const std::string& message)
        : std::runtime_error(message), name_(std::move(name)) {}
    const std::string& name() const { return name_; }

private:
    std::string name_;
};

// One call to a method of another connection's object. `arguments` is a tuple (floating
// references are taken over; null for none); `replyType` the reply's tuple type ("(b)"), null
// to accept any.
struct BusCall {
    std::string destination;
    std::string path;
    std::string interface;
    std::string method;
    GVariant* arguments = nullptr;
    const char* replyType = nullptr;
    std::chrono::milliseconds timeout = kBusCallTimeout;
};

// A signal as it arrived: who sent it, from where, and its arguments (a tuple, valid during the
// handler only).
struct BusSignal {
    std::string sender;
    std::string path;
    std::string interface;
    std::string member;
    GVariant* parameters = nullptr;
};

// What a signal subscription matches; an empty field matches anything. A well-known `sender`
// matches only what its owner of the moment sends.
struct SignalMatch {
    std::string sender;
    std::string interface;
    std::string member;
    std::string path;
    std::string arg0;
};

// A call to an object this connection serves, during the handler. The handler replies once:
// with reply() or fail(); one that does neither leaves an empty reply.
class BusMethodCall {
public:
    BusMethodCall(GDBusMethodInvocation* invocation, std::string sender, std::string method,
                  GVariant* parameters);
    ~BusMethodCall();
    BusMethodCall(const BusMethodCall&) = delete;
    BusMethodCall& operator=(const BusMethodCall&) = delete;

    const std::string& sender() const { return sender_; }
    const std::string& method() const { return method_; }
    GVariant* parameters() const { return parameters_; }
    // `values`: the reply's tuple (floating references are taken over), null for none.
    void reply(GVariant* values = nullptr);
    void fail(const std::string& errorName, const std::string& message);

private:
    GDBusMethodInvocation* invocation_;  // null once answered
    std::string sender_;
    std::string method_;
    GVariant* parameters_;
};

class BusConnection;

// A signal subscription or a served object; ends (on the bus's thread, so that no handler runs
// any more once it has ended) when destroyed or reset. It may outlive its BusConnection.
class BusHandle {
public:
    BusHandle() = default;
    ~BusHandle() { reset(); }
    BusHandle(const BusHandle&) = delete;
    BusHandle& operator=(const BusHandle&) = delete;
    BusHandle(BusHandle&& other) noexcept;
    BusHandle& operator=(BusHandle&& other) noexcept;

    void reset();
    explicit operator bool() const { return end_ != nullptr; }

private:
    friend class BusConnection;
    explicit BusHandle(std::function<void()> end);
    std::function<void()> end_;
};

// A connection to the bus at `address` whose own thread runs its GLib main loop (signals,
// calls to served objects and asynchronous replies arrive there); none when there is no
// address or no bus answers. Calls may be made from any thread and block only the caller.
class BusConnection {
public:
    static std::unique_ptr<BusConnection> open(const std::optional<std::string>& address);
    ~BusConnection();
    BusConnection(const BusConnection&) = delete;
    BusConnection& operator=(const BusConnection&) = delete;

    GDBusConnection* get() const;
    // This connection's unique name on the bus (":1.42").
    std::string uniqueName() const;
    // Stops the event loop and waits for its thread; later deliveries do not happen.
    void stopEventLoop();

    // Calls and waits for the reply, which it returns (a tuple); throws BusError.
    VariantRef call(const BusCall& call);
    // The same, for a reply that carries one file descriptor (type "h"), which is returned
    // owned by the caller; throws BusError.
    UnixFd callForFd(const BusCall& call);
    // Sends the call and returns at once; `done` gets the error's name ("" for a reply) once:
    // on the bus's thread, also after cancel(), or when the connection ends after its loop
    // stopped. Destroying the handle cancels nothing.
    class Pending {
    public:
        ~Pending();
        void cancel();

    private:
        friend class BusConnection;
        Pending() = default;
        struct State;
        std::shared_ptr<State> state_;
    };
    std::unique_ptr<Pending> callAsync(const BusCall& call,
                                       std::function<void(const std::string& errorName)> done);

    // Delivers matching signals to `handler` on the bus's thread. The subscription is in place
    // (with the bus) when this returns.
    BusHandle subscribe(const SignalMatch& match, std::function<void(const BusSignal&)> handler);
    // Serves the object `path` with the interface described by `introspectionXml` (a <node>
    // with one <interface>); calls reach `handler` on the bus's thread. Empty on failure.
    BusHandle serve(const std::string& path, const std::string& introspectionXml,
                    std::function<void(BusMethodCall&)> handler);

    // The unique name that owns `wellKnownName` now; none when nobody does. Never starts a
    // service.
    std::optional<std::string> ownerOf(const std::string& wellKnownName);
    // The process id of the connection `uniqueName`; none when the bus does not say.
    std::optional<std::uint32_t> processOf(const std::string& uniqueName);
    // Every name on the bus now (ListNames); none when the bus does not answer.
    std::vector<std::string> names();

    // Shared by the connection and its handles.
    struct Core;

private:
    explicit BusConnection(std::shared_ptr<Core> core);
    std::shared_ptr<Core> core_;
};

}  // namespace sentrel::linux_platform
