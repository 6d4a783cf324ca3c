#pragma once

#include <functional>
#include <map>
#include <optional>
#include <string>

#include "core/ports/KeyValueStore.hpp"
#include "core/runtime/Subscription.hpp"

namespace sentrel {

// The login session's properties, as the session's dictionary gives them. The screen counts as
// locked only when the dictionary exists and holds a Bool true under kSessionScreenIsLockedKey; a
// missing dictionary or key, or any other kind of value, means unlocked.
using SessionDictionary = std::map<std::string, StoredValue>;

inline constexpr const char* kSessionScreenIsLockedKey = "CGSSessionScreenIsLocked";
// The name of the system's screen-locked notice.
inline constexpr const char* kScreenIsLockedNotification = "com.apple.screenIsLocked";

// One delivery of the screen-locked notice. `sender` names whoever posted it; anyone in the
// session may post on that channel. `fromScreenLocker` tells whether the sender was the
// session's screen locker itself (on D-Bus: the current owner of the locker's well-known name)
// rather than any other process. The action engine ignores every other sender, and takes even
// the locker's notice only as a cue to read the session state.
struct ScreenLockedNotice {
    std::string sender;
    bool fromScreenLocker = false;
};

// The login session: whether its screen is locked, and the notice that it just locked.
class SessionLock {
public:
    virtual ~SessionLock() = default;
    // None when the session cannot be asked (no session service, for example).
    virtual std::optional<SessionDictionary> currentSessionDictionary() const = 0;
    // Registers `handler` for screen-locked notices until the returned subscription ends.
    // The handler may be called on any thread.
    [[nodiscard]] virtual Subscription observeScreenLocked(
        std::function<void(const ScreenLockedNotice&)> handler) = 0;
};

}  // namespace sentrel
