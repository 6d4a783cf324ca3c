/*
 * Wraps a GDBus client connection whose GLib main loop runs on a private thread, and turns its
 * failures into BusError with a D-Bus error name. open() builds a shared Core (own main context,
 * loop, connection and thread), making the context thread-default while connecting so the
 * connection's own sources attach to it, and only then starts the loop thread. Blocking calls run
 * on the caller's thread, while asynchronous calls, subscriptions and registrations go through
 * Core::run so their callbacks fire in the loop's context. Handles from subscribe and serve hold
 * the Core by shared_ptr and undo their work through run, so the Core and connection outlive the
 * BusConnection while any handle lives.
 */
#include "platform/linux/dbus/BusConnection.hpp"

#include <gio/gio.h>
#include <gio/gunixfdlist.h>
#include <unistd.h>

#include <condition_variable>
#include <cstdlib>
#include <exception>
#include <mutex>
#include <thread>
#include <utility>

#include "platform/linux/XdgDirectories.hpp"

namespace sentrel::linux_platform {
namespace {

// A null or empty C string both give no value, so an environment variable set to "" counts as
// unset.
std::optional<std::string> nonEmpty(const char* value) {
    if (value == nullptr || value[0] == '\0')
        return std::nullopt;
    return std::string(value);
}

// access with F_OK checks only that something exists at the path, not that a bus listens there.
std::optional<std::string> socketIfPresent(const std::string& path) {
    if (::access(path.c_str(), F_OK) != 0)
        return std::nullopt;
    return "unix:path=" + path;
}

}  // namespace

// Each bus is read from its environment variable first; the socket is tried only when the variable
// is missing or empty. For example, with DBUS_SESSION_BUS_ADDRESS unset and a runtime folder
// /run/user/1000 that holds "bus", session becomes "unix:path=/run/user/1000/bus". A member stays
// empty when neither source gives anything.
BusAddresses BusAddresses::ofThisSession() {
    BusAddresses addresses;
    addresses.session = nonEmpty(std::getenv("DBUS_SESSION_BUS_ADDRESS"));
    if (!addresses.session) {
        // With no runtime folder known, the session address stays empty.
        if (const auto runtime = runtimeFolder())
            addresses.session = socketIfPresent((*runtime / "bus").string());
    }
    addresses.system = nonEmpty(std::getenv("DBUS_SYSTEM_BUS_ADDRESS"));
    if (!addresses.system)
        addresses.system = socketIfPresent("/run/dbus/system_bus_socket");
    return addresses;
}

// ---- Values and errors ----

VariantRef::VariantRef(GVariant* variant)
    : variant_(variant != nullptr ? g_variant_take_ref(variant) : nullptr) {}

VariantRef::~VariantRef() {
    if (variant_ != nullptr)
        g_variant_unref(variant_);
}

// GVariants are immutable, so a copy shares the same value and only adds a reference.
VariantRef::VariantRef(const VariantRef& other)
    : variant_(other.variant_ != nullptr ? g_variant_ref(other.variant_) : nullptr) {}

// Builds a temporary copy and move-assigns it, so the new reference is taken before the old one is
// released.
VariantRef& VariantRef::operator=(const VariantRef& other) {
    if (this != &other)
        *this = VariantRef(other);
    return *this;
}

// The source is left empty and releases nothing when destroyed.
VariantRef::VariantRef(VariantRef&& other) noexcept
    : variant_(std::exchange(other.variant_, nullptr)) {}

// The held reference is released before the other one is taken over; the source ends up empty.
VariantRef& VariantRef::operator=(VariantRef&& other) noexcept {
    if (this != &other) {
        if (variant_ != nullptr)
            g_variant_unref(variant_);
        variant_ = std::exchange(other.variant_, nullptr);
    }
    return *this;
}

// A negative value marks an empty or moved-from descriptor, which is not closed.
UnixFd::~UnixFd() {
    if (fd_ >= 0)
        ::close(fd_);
}

// Closes the held descriptor before taking the other's; the source is left at -1 so it closes
// nothing.
UnixFd& UnixFd::operator=(UnixFd&& other) noexcept {
    if (this != &other) {
        if (fd_ >= 0)
            ::close(fd_);
        fd_ = std::exchange(other.fd_, -1);
    }
    return *this;
}

namespace {

// The D-Bus error a failed call stands for. Errors from the other side keep their names; a
// local failure gets the name a bus library reports for it.
BusError busErrorOf(const GError* error) {
    // With no GError to read, the generic Failed name goes with an empty message.
    if (error == nullptr)
        return BusError("org.freedesktop.DBus.Error.Failed", "");
    std::string name;
    // GDBus returns a name here only for errors it received from the peer.
    if (gchar* remote = g_dbus_error_get_remote_error(error)) {
        name = remote;
        g_free(remote);
    } else if (error->domain == G_IO_ERROR && error->code == G_IO_ERROR_TIMED_OUT) {
        name = "org.freedesktop.DBus.Error.NoReply";
    } else if (error->domain == G_IO_ERROR && error->code == G_IO_ERROR_CLOSED) {
        name = "org.freedesktop.DBus.Error.Disconnected";
    } else if (error->domain == G_IO_ERROR && error->code == G_IO_ERROR_CANCELLED) {
        name = "org.freedesktop.DBus.Error.Cancelled";
    } else if (error->domain == G_IO_ERROR && error->code == G_IO_ERROR_INVALID_ARGUMENT) {
        // The reply was not of the type asked for.
        name = "org.freedesktop.DBus.Error.InvalidSignature";
    } else {
        // Other local errors get a name GDBus encodes from the GError's domain and code.
        gchar* encoded = g_dbus_error_encode_gerror(error);
        name = encoded;
        g_free(encoded);
    }
    // GDBus puts a "GDBus.Error:<name>: " prefix on remote messages; it is stripped from a copy so
    // the caller's GError stays as it was.
    GError* copy = g_error_copy(error);
    g_dbus_error_strip_remote_error(copy);
    BusError result(std::move(name), copy->message != nullptr ? copy->message : "");
    g_error_free(copy);
    return result;
}

// An empty field reaches GDBus as NULL, which it reads as unset; in a signal match that means
// anything.
const gchar* orNull(const std::string& text) {
    return text.empty() ? nullptr : text.c_str();
}

}  // namespace

// ---- The connection and its loop ----

struct BusConnection::Core {
    // A private context, not the global default one, so the connection's callbacks run only where
    // this loop iterates.
    GMainContext* context = g_main_context_new();
    // FALSE: the loop is not marked running until g_main_loop_run starts it on the thread.
    GMainLoop* loop = g_main_loop_new(context, FALSE);
    GDBusConnection* connection = nullptr;
    std::thread thread;
    std::mutex mutex;
    // Tells run() whether to post work to the loop thread or run it on the caller's; start sets it
    // and stop clears it before quitting.
    bool looping = false;  // guarded by mutex

    Core() = default;
    Core(const Core&) = delete;
    Core& operator=(const Core&) = delete;
    ~Core();

    void start();
    void stop();
    // Runs whatever is due in the context, on the calling thread; for once the loop stopped.
    void drain();
    // Runs `work` on the loop's thread (in its context) and waits for it; on the calling
    // thread when the loop does not run or that is the loop's thread.
    void run(const std::function<void()>& work);
};

// The loop is stopped and work posted to it is drained before the connection reference is dropped;
// the loop and context are released last, after everything that could use them.
BusConnection::Core::~Core() {
    stop();
    drain();
    if (connection != nullptr)
        g_object_unref(connection);
    // Whatever the connection's end left for the context.
    drain();
    g_main_loop_unref(loop);
    g_main_context_unref(context);
}

// Called only from open. looping and the thread are set under the same lock, so run() never sees
// looping true with a thread id not yet assigned. Making the context thread-default on the loop
// thread lets sources created inside callbacks attach to it.
void BusConnection::Core::start() {
    const std::lock_guard guard(mutex);
    looping = true;
    thread = std::thread([this] {
        g_main_context_push_thread_default(context);
        g_main_loop_run(loop);
        g_main_context_pop_thread_default(context);
    });
}

// looping is cleared first, so run() called from now on executes work on its caller's thread
// instead of posting to a loop that is quitting; a second call returns at once.
void BusConnection::Core::stop() {
    {
        const std::lock_guard guard(mutex);
        if (!looping)
            return;
        looping = false;
    }
    // Quitting before the loop runs would be lost: the loop is asked from inside.
    GSource* quit = g_idle_source_new();
    g_source_set_callback(
        quit,
        [](gpointer data) -> gboolean {
            g_main_loop_quit(static_cast<GMainLoop*>(data));
            return G_SOURCE_REMOVE;
        },
        loop, nullptr);
    g_source_attach(quit, context);
    g_source_unref(quit);
    // Waits until the loop thread has returned from g_main_loop_run, so afterwards nothing
    // iterates the context but drain.
    thread.join();
    // Work handed to the loop before it stopped still runs, here.
    drain();
}

// Acquiring fails while another thread owns the context, for example a loop still running, and
// then nothing runs here. Otherwise it dispatches without blocking until no source is ready.
void BusConnection::Core::drain() {
    if (!g_main_context_acquire(context))
        return;
    while (g_main_context_iteration(context, FALSE) != FALSE) {
    }
    g_main_context_release(context);
}

void BusConnection::Core::run(const std::function<void()>& work) {
    struct Job {
        const std::function<void()>* work;
        std::mutex mutex;
        std::condition_variable finished;
        bool done = false;
    };
    // The job lives on this stack frame; the caller does not return before the callback has set
    // done, so the pointer handed to GLib stays valid while the callback uses it.
    Job job{&work, {}, {}, false};
    bool here = false;
    {
        const std::lock_guard guard(mutex);
        // The check and the attach happen under the core mutex, so stop() cannot clear looping in
        // between; a job attached just before stop runs either on the loop or in stop's drain.
        // Work called from the loop's own thread runs directly, since waiting on itself would
        // never end.
        here = !looping || std::this_thread::get_id() == thread.get_id();
        if (!here) {
            GSource* source = g_idle_source_new();
            g_source_set_callback(
                source,
                [](gpointer data) -> gboolean {
                    auto* posted = static_cast<Job*>(data);
                    (*posted->work)();
                    const std::lock_guard done(posted->mutex);
                    posted->done = true;
                    posted->finished.notify_all();
                    return G_SOURCE_REMOVE;
                },
                &job, nullptr);
            g_source_attach(source, context);
            g_source_unref(source);
        }
    }
    if (here) {
        work();
        return;
    }
    // The predicate catches a callback that finished before the wait began and ignores spurious
    // wakeups.
    std::unique_lock lock(job.mutex);
    job.finished.wait(lock, [&job] { return job.done; });
}

// Gives null for no address or for a connection that fails; the GError is dropped.
std::unique_ptr<BusConnection> BusConnection::open(const std::optional<std::string>& address) {
    if (!address)
        return nullptr;
    // Shared, so handles made on the connection can keep the Core alive after the BusConnection.
    auto core = std::make_shared<Core>();
    // Whatever the connection does on its own (its end, above all) belongs to its context.
    g_main_context_push_thread_default(core->context);
    GError* error = nullptr;
    // A plain bus client at that address: the same for a session and a system bus.
    core->connection = g_dbus_connection_new_for_address_sync(
        address->c_str(),
        static_cast<GDBusConnectionFlags>(G_DBUS_CONNECTION_FLAGS_AUTHENTICATION_CLIENT |
                                          G_DBUS_CONNECTION_FLAGS_MESSAGE_BUS_CONNECTION),
        nullptr, nullptr, &error);
    g_main_context_pop_thread_default(core->context);
    if (core->connection == nullptr) {
        g_clear_error(&error);
        return nullptr;
    }
    // A closed bus then never ends the process.
    g_dbus_connection_set_exit_on_close(core->connection, FALSE);
    // The loop starts only once the connection exists, so the thread never runs without one.
    core->start();
    return std::unique_ptr<BusConnection>(new BusConnection(std::move(core)));
}

BusConnection::BusConnection(std::shared_ptr<Core> core) : core_(std::move(core)) {}

BusConnection::~BusConnection() {
    // The connection itself goes with the last handle made on it.
    stopEventLoop();
}

// May be called more than once; later calls find looping false and return.
void BusConnection::stopEventLoop() {
    core_->stop();
}

GDBusConnection* BusConnection::get() const {
    return core_->connection;
}

// An empty string when GDBus reports no unique name.
std::string BusConnection::uniqueName() const {
    const gchar* name = g_dbus_connection_get_unique_name(core_->connection);
    return name != nullptr ? name : "";
}

// ---- Calls ----

VariantRef BusConnection::call(const BusCall& call) {
    GError* error = nullptr;
    // Blocks the caller's thread; GDBus takes over a floating arguments reference. A reply of
    // another type than replyType fails with G_IO_ERROR_INVALID_ARGUMENT, which busErrorOf names
    // InvalidSignature.
    GVariant* reply = g_dbus_connection_call_sync(
        core_->connection, orNull(call.destination), call.path.c_str(), orNull(call.interface),
        call.method.c_str(), call.arguments,
        call.replyType != nullptr ? G_VARIANT_TYPE(call.replyType) : nullptr,
        G_DBUS_CALL_FLAGS_NONE, static_cast<gint>(call.timeout.count()), nullptr, &error);
    if (reply == nullptr) {
        // The error is converted before it is freed and only then thrown.
        BusError failure = busErrorOf(error);
        g_clear_error(&error);
        throw failure;
    }
    return VariantRef(reply);
}

// The reply type is fixed to "(h)": a handle into the descriptor list sent with the reply.
UnixFd BusConnection::callForFd(const BusCall& call) {
    GError* error = nullptr;
    GUnixFDList* fds = nullptr;
    GVariant* reply = g_dbus_connection_call_with_unix_fd_list_sync(
        core_->connection, orNull(call.destination), call.path.c_str(), orNull(call.interface),
        call.method.c_str(), call.arguments, G_VARIANT_TYPE("(h)"), G_DBUS_CALL_FLAGS_NONE,
        static_cast<gint>(call.timeout.count()), nullptr, &fds, nullptr, &error);
    if (reply == nullptr) {
        BusError failure = busErrorOf(error);
        g_clear_error(&error);
        throw failure;
    }
    // Takes the reply over so it is released on every path, the throws included.
    const VariantRef owned(reply);
    gint32 index = -1;
    // The handle is an index into fds, not a descriptor itself.
    g_variant_get(reply, "(h)", &index);
    // The list keeps (and closes) its own descriptors; the caller gets a duplicate.
    const int fd = fds != nullptr ? g_unix_fd_list_get(fds, index, &error) : -1;
    if (fds != nullptr)
        g_object_unref(fds);
    // When no list arrived, fd is -1 with no GError, which busErrorOf turns into a plain Failed.
    if (fd < 0) {
        BusError failure = busErrorOf(error);
        g_clear_error(&error);
        throw failure;
    }
    return UnixFd(fd);
}

// Shared by the Pending handle and the call in flight, so the cancellable lives until both are
// gone.
struct BusConnection::Pending::State {
    GCancellable* cancellable = g_cancellable_new();
    State() = default;
    State(const State&) = delete;
    State& operator=(const State&) = delete;
    ~State() { g_object_unref(cancellable); }
};

BusConnection::Pending::~Pending() = default;

// A cancelled call still finishes once, and done then receives
// "org.freedesktop.DBus.Error.Cancelled".
void BusConnection::Pending::cancel() {
    g_cancellable_cancel(state_->cancellable);
}

std::unique_ptr<BusConnection::Pending> BusConnection::callAsync(
    const BusCall& call, std::function<void(const std::string& errorName)> done) {
    auto pending = std::unique_ptr<Pending>(new Pending());
    pending->state_ = std::make_shared<Pending::State>();
    struct Reply {
        std::function<void(const std::string&)> done;
        std::shared_ptr<Pending::State> state;  // keeps the cancellable for the call's span
    };
    // Heap-owned until the completion callback, which GDBus calls once per call and which frees
    // it.
    auto* reply = new Reply{std::move(done), pending->state_};
    // A lambda without captures converts to the plain function pointer GDBus expects.
    const auto finished = [](GObject* source, GAsyncResult* result, gpointer data) {
        const std::unique_ptr<Reply> owned(static_cast<Reply*>(data));
        GError* error = nullptr;
        GVariant* values = g_dbus_connection_call_finish(G_DBUS_CONNECTION(source), result, &error);
        std::string name;
        if (values != nullptr)
            g_variant_unref(values);
        else
            name = busErrorOf(error).name();
        g_clear_error(&error);
        try {
            owned->done(name);
        } catch (const std::exception&) {
            // Nothing may escape into GLib's loop.
        }
    };
    // The reply arrives in the context the call was made in: the loop's.
    core_->run([&] {
        g_dbus_connection_call(core_->connection, orNull(call.destination), call.path.c_str(),
                               orNull(call.interface), call.method.c_str(), call.arguments,
                               call.replyType != nullptr ? G_VARIANT_TYPE(call.replyType) : nullptr,
                               G_DBUS_CALL_FLAGS_NONE, static_cast<gint>(call.timeout.count()),
                               pending->state_->cancellable, finished, reply);
    });
    return pending;
}

// ---- Signals and served objects ----

BusHandle::BusHandle(std::function<void()> end) : end_(std::move(end)) {}

// The source is left empty, so its destructor ends nothing.
BusHandle::BusHandle(BusHandle&& other) noexcept : end_(std::exchange(other.end_, nullptr)) {}

// Ends the held subscription or object before taking over the other one.
BusHandle& BusHandle::operator=(BusHandle&& other) noexcept {
    if (this != &other) {
        reset();
        end_ = std::exchange(other.end_, nullptr);
    }
    return *this;
}

// end_ is cleared before it is called, so it runs at most once, also when the destructor follows
// an explicit reset.
void BusHandle::reset() {
    if (auto end = std::exchange(end_, nullptr))
        end();
}

BusHandle BusConnection::subscribe(const SignalMatch& match,
                                   std::function<void(const BusSignal&)> handler) {
    using Handler = std::function<void(const BusSignal&)>;
    // GDBus may pass null strings; they become "". parameters is borrowed, so BusSignal is valid
    // only during the handler.
    const auto deliver = [](GDBusConnection*, const gchar* sender, const gchar* path,
                            const gchar* interface, const gchar* member, GVariant* parameters,
                            gpointer data) {
        const BusSignal signal{sender != nullptr ? sender : "", path != nullptr ? path : "",
                               interface != nullptr ? interface : "",
                               member != nullptr ? member : "", parameters};
        try {
            (*static_cast<Handler*>(data))(signal);
        } catch (const std::exception&) {
            // Nothing may escape into GLib's loop.
        }
    };
    // Freed by GDBus through the destroy notify given to signal_subscribe once the subscription is
    // removed.
    auto* data = new Handler(std::move(handler));
    guint id = 0;
    // Delivered in the context current where the subscription is made: the loop's.
    core_->run([&] {
        id = g_dbus_connection_signal_subscribe(
            core_->connection, orNull(match.sender), orNull(match.interface), orNull(match.member),
            orNull(match.path), orNull(match.arg0), G_DBUS_SIGNAL_FLAGS_NONE, deliver, data,
            [](gpointer owned) { delete static_cast<Handler*>(owned); });
    });
    // GDBus sends the match rule (and asks who owns a well-known sender) without waiting; the
    // bus answers a connection in order, so once this call returns it has both.
    try {
        // A failed round trip is ignored; the subscription stays in place either way.
        call(BusCall{"org.freedesktop.DBus", "/org/freedesktop/DBus", "org.freedesktop.DBus",
                     "GetId", nullptr, "(s)"});
    } catch (const BusError&) {
    }
    // Capturing the Core keeps the connection alive as long as the handle. Once the loop has
    // stopped, run unsubscribes on the caller's thread.
    return BusHandle([core = core_, id] {
        core->run([&] { g_dbus_connection_signal_unsubscribe(core->connection, id); });
    });
}

BusMethodCall::BusMethodCall(GDBusMethodInvocation* invocation, std::string sender,
                             std::string method, GVariant* parameters)
    : invocation_(invocation),
      sender_(std::move(sender)),
      method_(std::move(method)),
      parameters_(parameters) {}

BusMethodCall::~BusMethodCall() {
    reply();
}

// After an answer, a floating values reference is sunk and dropped, so nothing is left over.
void BusMethodCall::reply(GVariant* values) {
    if (invocation_ == nullptr) {
        if (values != nullptr)
            g_variant_unref(g_variant_take_ref(values));
        return;
    }
    // GDBus takes ownership of the invocation, so the pointer is cleared as it is passed on.
    g_dbus_method_invocation_return_value(std::exchange(invocation_, nullptr), values);
}

// Ignored once the call has been answered.
void BusMethodCall::fail(const std::string& errorName, const std::string& message) {
    if (invocation_ == nullptr)
        return;
    g_dbus_method_invocation_return_dbus_error(std::exchange(invocation_, nullptr),
                                               errorName.c_str(), message.c_str());
}

BusHandle BusConnection::serve(const std::string& path, const std::string& introspectionXml,
                               std::function<void(BusMethodCall&)> handler) {
    // A parse error is dropped and gives an empty handle.
    GDBusNodeInfo* node = g_dbus_node_info_new_for_xml(introspectionXml.c_str(), nullptr);
    if (node == nullptr)
        return {};
    // Only the first interface of the node is served; a node with none gives an empty handle.
    if (node->interfaces == nullptr || node->interfaces[0] == nullptr) {
        g_dbus_node_info_unref(node);
        return {};
    }
    using Handler = std::function<void(BusMethodCall&)>;
    // One table for every served object, built once; each object's handler reaches it through the
    // user data.
    static const GDBusInterfaceVTable vtable = [] {
        GDBusInterfaceVTable table{};
        table.method_call = [](GDBusConnection*, const gchar* sender, const gchar*, const gchar*,
                               const gchar* method, GVariant* parameters,
                               GDBusMethodInvocation* invocation, gpointer data) {
            // On the stack: when it goes out of scope its destructor sends an empty reply unless
            // the handler answered.
            BusMethodCall call(invocation, sender != nullptr ? sender : "", method, parameters);
            try {
                (*static_cast<Handler*>(data))(call);
            } catch (const std::exception& error) {
                // A thrown exception becomes a Failed error carrying its text, unless the handler
                // had already answered.
                call.fail("org.freedesktop.DBus.Error.Failed", error.what());
            }
        };
        return table;
    }();
    auto* data = new Handler(std::move(handler));
    guint id = 0;
    // Calls arrive in the context current where the object is registered: the loop's.
    core_->run([&] {
        id = g_dbus_connection_register_object(
            core_->connection, path.c_str(), node->interfaces[0], &vtable, data,
            [](gpointer owned) { delete static_cast<Handler*>(owned); }, nullptr);
    });
    if (id == 0) {
        delete data;
        g_dbus_node_info_unref(node);
        return {};
    }
    // The node info is released only after the object has been unregistered.
    return BusHandle([core = core_, id, node] {
        core->run([&] { g_dbus_connection_unregister_object(core->connection, id); });
        g_dbus_node_info_unref(node);
    });
}

// ---- The bus itself ----

std::optional<std::string> BusConnection::ownerOf(const std::string& wellKnownName) {
    // GetNameOwner never activates a service; any error, NameHasNoOwner included, gives none.
    try {
        const auto reply =
            call(BusCall{"org.freedesktop.DBus", "/org/freedesktop/DBus", "org.freedesktop.DBus",
                         "GetNameOwner", g_variant_new("(s)", wellKnownName.c_str()), "(s)"});
        const gchar* owner = nullptr;
        // "&s" borrows the string from the reply, so it is copied before the reply is released.
        g_variant_get(reply.get(), "(&s)", &owner);
        return std::string(owner);
    } catch (const BusError&) {
        return std::nullopt;
    }
}

// Any bus error gives none.
std::optional<std::uint32_t> BusConnection::processOf(const std::string& uniqueName) {
    try {
        const auto reply = call(BusCall{"org.freedesktop.DBus", "/org/freedesktop/DBus",
                                        "org.freedesktop.DBus", "GetConnectionUnixProcessID",
                                        g_variant_new("(s)", uniqueName.c_str()), "(u)"});
        guint32 pid = 0;
        g_variant_get(reply.get(), "(u)", &pid);
        return pid;
    } catch (const BusError&) {
        return std::nullopt;
    }
}

// Any bus error gives an empty list.
std::vector<std::string> BusConnection::names() {
    try {
        const auto reply = call(BusCall{"org.freedesktop.DBus", "/org/freedesktop/DBus",
                                        "org.freedesktop.DBus", "ListNames", nullptr, "(as)"});
        std::vector<std::string> names;
        GVariantIter* iter = nullptr;
        g_variant_get(reply.get(), "(as)", &iter);
        const gchar* name = nullptr;
        // Each borrowed "&s" string is copied into the vector before the iterator is freed.
        while (g_variant_iter_next(iter, "&s", &name))
            names.emplace_back(name);
        g_variant_iter_free(iter);
        return names;
    } catch (const BusError&) {
        return {};
    }
}

}  // namespace sentrel::linux_platform
