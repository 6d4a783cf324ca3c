/*
 * Simulates the platform camera for tests. One shared State behind a mutex holds the authorization
 * status, waiting access requests, the devices with their behaviours, the frame settings, counters
 * and weak references to sessions. Sessions keep only a weak pointer to State, so they go quiet
 * once the camera is destroyed. Frames start from a test's pushFrame or from a self-rescheduling
 * tick on the platform executor, pass through each running session with a present, delivering
 * camera, and reach each output. The output hands them to its delegate on the delegate's queue.
 * Device and session notices go out through CameraObservers.
 */
#include "platform/sim/SimCamera.hpp"

#include <algorithm>
#include <mutex>
#include <utility>

#include "platform/camera/CameraObservers.hpp"
#include "platform/camera/OneInputSession.hpp"

namespace sentrel::sim {

namespace {
class SimOutput;
class SimSession;

// A 4×4 frame with 16-byte rows, 64 bytes all set to 0x80.
Frame defaultImage() {
    constexpr int kSide = 4;
    std::vector<std::uint8_t> bytes(static_cast<std::size_t>(kSide * kSide * 4), 0x80);
    return Frame::make(kSide, kSide, kSide * 4, std::move(bytes));
}
}  // namespace

struct SimCamera::State {
    struct DeviceEntry {
        CameraDevice device;
        Behaviour behaviour;
        // A disconnected device stays in the list with this false, so addDevice with the same id
        // brings it back in place.
        bool present = true;
    };
    mutable std::mutex mutex;
    std::shared_ptr<Executor> platform;
    CameraAuthorizationStatus status = CameraAuthorizationStatus::authorized;
    // Completions held until answerAccessRequests calls them all.
    std::vector<std::function<void(bool)>> accessRequests;
    std::vector<DeviceEntry> devices;
    std::optional<std::string> defaultID;
    Seconds frameInterval{0.0};
    bool framesCarryImage = true;
    bool framesUnreadable = false;
    // Weak, so the camera never keeps a session alive. Expired entries are skipped by
    // liveSessions.
    std::vector<std::weak_ptr<SimSession>> sessions;
    platform::CameraObservers observers;
    CaptureOutputId nextOutputId = 1;
    std::size_t configurations = 0;
    std::size_t starts = 0;

    // The caller must hold `mutex`. Returns the first device with that id, or null.
    DeviceEntry* findLocked(const std::string& id) {
        auto it = std::find_if(devices.begin(), devices.end(),
                               [&](const DeviceEntry& e) { return e.device.uniqueID == id; });
        return it == devices.end() ? nullptr : &*it;
    }

    // Takes no lock of State's mutex; callers post after releasing it.
    void post(const CameraNotice& notice) { observers.post(notice); }
};

namespace {

class SimInput final : public CaptureDeviceInput {
public:
    explicit SimInput(CameraDevice device) : device_(std::move(device)) {}
    const CameraDevice& device() const override { return device_; }

private:
    CameraDevice device_;
};

// Hands frames to the delegate on its queue through a one-frame mailbox: a frame that arrives
// while the previous one still waits replaces it, so frames never pile up.
class SimOutput final : public VideoDataOutput, public std::enable_shared_from_this<SimOutput> {
public:
    SimOutput(CaptureOutputId id, std::weak_ptr<SampleBufferDelegate> delegate,
              std::shared_ptr<Executor> queue)
        : id_(id), delegate_(std::move(delegate)), queue_(std::move(queue)) {}

    CaptureOutputId id() const override { return id_; }

    // The first frame schedules one task on the queue. Frames arriving before that task runs only
    // replace the slot. Three frames delivered before the queue runs give one task, and the
    // delegate sees the third frame only.
    void deliver(SampleBuffer frame) {
        // As the real cameras do: a frame the receiver does not want goes no further.
        if (auto delegate = delegate_.lock(); delegate && !delegate->wantsSample(id_))
            return;
        bool schedule = false;
        {
            std::lock_guard lock(mailboxMutex_);
            schedule = !waiting_;
            waiting_ = true;
            slot_ = std::move(frame);
        }
        if (!schedule)
            return;
        // The task holds a strong reference, so the output lives until it runs. Clearing
        // `waiting_` as it takes the slot lets the next deliver schedule again.
        queue_->post([self = shared_from_this()] {
            SampleBuffer next;
            {
                std::lock_guard lock(self->mailboxMutex_);
                if (!self->waiting_)
                    return;
                self->waiting_ = false;
                next = std::exchange(self->slot_, SampleBuffer());
            }
            // The delegate is called after the mailbox lock is released, so a deliver during the
            // callback can queue the following frame.
            if (auto delegate = self->delegate_.lock())
                delegate->captureOutput(self->id_, next);
        });
    }

private:
    const CaptureOutputId id_;
    const std::weak_ptr<SampleBufferDelegate> delegate_;
    const std::shared_ptr<Executor> queue_;
    std::mutex mailboxMutex_;
    bool waiting_ = false;  // a sample waits for the frame queue
    SampleBuffer slot_;
};

class SimSession final : public platform::OneInputSession<CaptureDeviceInput, SimOutput>,
                         public std::enable_shared_from_this<SimSession> {
public:
    explicit SimSession(std::weak_ptr<SimCamera::State> state) : state_(std::move(state)) {}

    void commitConfiguration() override {
        if (auto state = state_.lock()) {
            std::lock_guard lock(state->mutex);
            ++state->configurations;
        }
    }

    // Beyond the base class check, the camera must still exist, be present and not be set to
    // refuse input.
    bool canAddInput(const std::shared_ptr<CaptureDeviceInput>& input) const override {
        auto state = state_.lock();
        if (!state || !OneInputSession::canAddInput(input))
            return false;
        std::lock_guard lock(state->mutex);
        auto* entry = state->findLocked(input->device().uniqueID);
        return entry != nullptr && entry->present && !entry->behaviour.refusesInput;
    }
    bool canAddOutput(const std::shared_ptr<VideoDataOutput>& output) const override {
        return !state_.expired() && OneInputSession::canAddOutput(output);
    }

    // Each start gets a new run number, which the ticks carry. After start (run 1), stop and start
    // (run 2), the still-pending tick of run 1 sees run 2 and returns, so only one tick chain
    // runs.
    void startRunning() override {
        std::uint64_t run = 0;
        {
            std::lock_guard lock(mutex_);
            if (running_)
                return;
            running_ = true;
            run = ++runId_;
        }
        auto state = state_.lock();
        if (!state)
            return;
        {
            std::lock_guard lock(state->mutex);
            ++state->starts;
        }
        scheduleTick(run);
    }
    // Only clears the flag; a pending tick sees it and does not reschedule.
    void stopRunning() override {
        {
            std::lock_guard lock(mutex_);
            if (!running_)
                return;
            running_ = false;
        }
    }

    // One frame to every output, when running with a present camera that delivers.
    void pushFrame() {
        // Copies the camera id and outputs under the session lock, then checks the device under
        // State's lock, so the two locks are never held at once. Unreadable frames win over
        // framesCarryImage. With neither set, an empty buffer is delivered.
        auto state = state_.lock();
        if (!state)
            return;
        std::vector<std::shared_ptr<SimOutput>> outputs;
        std::optional<std::string> camera;
        {
            std::lock_guard lock(mutex_);
            if (!running_ || !input_)
                return;
            camera = input_->device().uniqueID;
            outputs = outputs_;
        }
        SampleBuffer image;
        {
            std::lock_guard lock(state->mutex);
            auto* entry = state->findLocked(*camera);
            if (entry == nullptr || !entry->present || !entry->behaviour.delivers)
                return;
            if (state->framesUnreadable)
                image = SampleBuffer::encoded([] { return std::optional<Frame>(); });
            else if (state->framesCarryImage)
                image = SampleBuffer(defaultImage());
        }
        for (auto& output : outputs)
            output->deliver(image);
    }

    std::optional<std::string> cameraInUse() const {
        if (auto device = firstInputDevice())
            return device->uniqueID;
        return std::nullopt;
    }

private:
    // The interval is read again at every tick. Setting it to zero or less ends the chain after
    // the tick in flight, and then frames come only from pushFrame.
    void scheduleTick(std::uint64_t run) {
        auto state = state_.lock();
        if (!state)
            return;
        Seconds interval{0.0};
        std::shared_ptr<Executor> platform;
        {
            std::lock_guard lock(state->mutex);
            interval = state->frameInterval;
            platform = state->platform;
        }
        if (interval.count() <= 0.0)
            return;
        // Captures a weak pointer, so a pending tick does not keep a discarded session alive.
        platform->postAfter(interval, [weak = weak_from_this(), run] {
            auto self = weak.lock();
            if (!self)
                return;
            {
                std::lock_guard lock(self->mutex_);
                if (!self->running_ || self->runId_ != run)
                    return;
            }
            self->pushFrame();
            self->scheduleTick(run);
        });
    }

    const std::weak_ptr<SimCamera::State> state_;
    std::uint64_t runId_ = 0;  // guarded by mutex_
};

// Takes strong references under the lock so callers can work on sessions without holding State's
// mutex.
std::vector<std::shared_ptr<SimSession>> liveSessions(SimCamera::State& state) {
    std::vector<std::shared_ptr<SimSession>> sessions;
    std::lock_guard lock(state.mutex);
    for (auto& weak : state.sessions) {
        if (auto session = weak.lock())
            sessions.push_back(std::move(session));
    }
    return sessions;
}

}  // namespace

SimCamera::SimCamera(std::shared_ptr<Executor> platform) : state_(std::make_shared<State>()) {
    state_->platform = std::move(platform);
}

SimCamera::~SimCamera() = default;

void SimCamera::setAuthorizationStatus(CameraAuthorizationStatus status) {
    std::lock_guard lock(state_->mutex);
    state_->status = status;
}

// The requests are swapped out and the status set under the lock, then the completions run outside
// it, so a completion can call back into the camera. Requests made after the swap wait for the
// next answer.
void SimCamera::answerAccessRequests(bool granted) {
    std::vector<std::function<void(bool)>> requests;
    {
        std::lock_guard lock(state_->mutex);
        requests.swap(state_->accessRequests);
        state_->status =
            granted ? CameraAuthorizationStatus::authorized : CameraAuthorizationStatus::denied;
    }
    for (auto& completion : requests)
        completion(granted);
}

std::size_t SimCamera::pendingAccessRequests() const {
    std::lock_guard lock(state_->mutex);
    return state_->accessRequests.size();
}

// A device with an id already known replaces the old entry and is marked present again.
void SimCamera::addDevice(CameraDevice device, Behaviour behaviour) {
    std::lock_guard lock(state_->mutex);
    if (auto* entry = state_->findLocked(device.uniqueID)) {
        *entry = State::DeviceEntry{std::move(device), behaviour, true};
        return;
    }
    state_->devices.push_back(State::DeviceEntry{std::move(device), behaviour, true});
}

void SimCamera::setDefaultDevice(std::optional<std::string> uniqueID) {
    std::lock_guard lock(state_->mutex);
    state_->defaultID = std::move(uniqueID);
}

void SimCamera::setBehaviour(const std::string& uniqueID, Behaviour behaviour) {
    std::lock_guard lock(state_->mutex);
    if (auto* entry = state_->findLocked(uniqueID))
        entry->behaviour = behaviour;
}

// addDevice releases the lock before the notice is posted.
void SimCamera::connect(CameraDevice device, Behaviour behaviour) {
    addDevice(device, behaviour);
    state_->post(CameraNotice{CameraNotification::deviceWasConnected, nullptr, std::move(device)});
}

// The entry is kept, marked absent. An unknown id posts nothing.
void SimCamera::disconnect(const std::string& uniqueID) {
    std::optional<CameraDevice> device;
    {
        std::lock_guard lock(state_->mutex);
        if (auto* entry = state_->findLocked(uniqueID)) {
            entry->present = false;
            device = entry->device;
        }
    }
    if (device)
        state_->post(CameraNotice{CameraNotification::deviceWasDisconnected, nullptr, device});
}

void SimCamera::postDeviceNotice(CameraNotification name, std::optional<CameraDevice> device) {
    state_->post(CameraNotice{name, nullptr, std::move(device)});
}

// One notice per live session, each naming its session.
void SimCamera::raiseRuntimeError(CameraFailure failure) {
    for (auto& session : liveSessions(*state_))
        state_->post(
            CameraNotice{CameraNotification::sessionRuntimeError, session.get(), {}, failure});
}

void SimCamera::raiseInterruption() {
    for (auto& session : liveSessions(*state_))
        state_->post(CameraNotice{CameraNotification::sessionWasInterrupted, session.get(), {}});
}

void SimCamera::setFrameInterval(Seconds interval) {
    std::lock_guard lock(state_->mutex);
    state_->frameInterval = interval;
}

void SimCamera::setFramesCarryImage(bool carry) {
    std::lock_guard lock(state_->mutex);
    state_->framesCarryImage = carry;
}

void SimCamera::setFramesUnreadable(bool unreadable) {
    std::lock_guard lock(state_->mutex);
    state_->framesUnreadable = unreadable;
}

void SimCamera::pushFrame() {
    for (auto& session : liveSessions(*state_))
        session->pushFrame();
}

std::size_t SimCamera::sessionCount() const {
    return liveSessions(*state_).size();
}

std::size_t SimCamera::configurationCount() const {
    std::lock_guard lock(state_->mutex);
    return state_->configurations;
}

std::size_t SimCamera::startCount() const {
    std::lock_guard lock(state_->mutex);
    return state_->starts;
}

bool SimCamera::isAnySessionRunning() const {
    auto sessions = liveSessions(*state_);
    return std::any_of(sessions.begin(), sessions.end(),
                       [](const auto& session) { return session->isRunning(); });
}

std::optional<std::string> SimCamera::cameraInUse() const {
    auto sessions = liveSessions(*state_);
    if (sessions.empty())
        return std::nullopt;
    // The camera of the first live session in creation order; none when no session is alive.
    return sessions.front()->cameraInUse();
}

std::size_t SimCamera::observerCount() const {
    return state_->observers.count();
}

CameraAuthorizationStatus SimCamera::authorizationStatus() {
    std::lock_guard lock(state_->mutex);
    return state_->status;
}

void SimCamera::requestAccess(std::function<void(bool granted)> completion) {
    std::lock_guard lock(state_->mutex);
    state_->accessRequests.push_back(std::move(completion));
}

// Only present, discoverable devices with video whose type is asked for, in the order they were
// added.
std::vector<CameraDevice> SimCamera::discoverDevices(const std::vector<CameraDeviceType>& types) {
    std::lock_guard lock(state_->mutex);
    std::vector<CameraDevice> found;
    for (const auto& entry : state_->devices) {
        if (!entry.present || !entry.behaviour.discoverable || !entry.device.hasVideo)
            continue;
        if (std::find(types.begin(), types.end(), entry.device.deviceType) == types.end())
            continue;
        found.push_back(entry.device);
    }
    return found;
}

// None when no default is set or the default device is absent.
std::optional<CameraDevice> SimCamera::defaultVideoDevice() {
    std::lock_guard lock(state_->mutex);
    if (!state_->defaultID)
        return std::nullopt;
    auto* entry = state_->findLocked(*state_->defaultID);
    if (entry == nullptr || !entry->present)
        return std::nullopt;
    return entry->device;
}

// Registered weakly, so dropping the returned pointer ends the session.
std::shared_ptr<CaptureSession> SimCamera::makeSession() {
    auto session = std::make_shared<SimSession>(state_);
    std::lock_guard lock(state_->mutex);
    state_->sessions.push_back(session);
    return session;
}

// Null when the device is unknown, absent or set to fail input creation.
std::shared_ptr<CaptureDeviceInput> SimCamera::makeDeviceInput(const CameraDevice& device) {
    std::lock_guard lock(state_->mutex);
    auto* entry = state_->findLocked(device.uniqueID);
    if (entry == nullptr || !entry->present || entry->behaviour.inputFails)
        return nullptr;
    return std::make_shared<SimInput>(entry->device);
}

// Settings are ignored. Output ids count up from 1, one per output made.
std::shared_ptr<VideoDataOutput> SimCamera::makeVideoDataOutput(
    VideoOutputSettings, std::weak_ptr<SampleBufferDelegate> delegate,
    std::shared_ptr<Executor> queue) {
    CaptureOutputId id = 0;
    {
        std::lock_guard lock(state_->mutex);
        id = state_->nextOutputId++;
    }
    return std::make_shared<SimOutput>(id, std::move(delegate), std::move(queue));
}

Subscription SimCamera::addObserver(CameraNotification name, const CaptureSession* session,
                                    std::function<void(const CameraNotice&)> handler) {
    return state_->observers.add(name, session, std::move(handler));
}

}  // namespace sentrel::sim
