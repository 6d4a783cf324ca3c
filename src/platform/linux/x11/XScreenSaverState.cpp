#include "platform/linux/x11/XScreenSaverState.hpp"

#include <cstdlib>

#include "platform/linux/dbus/ScreenLockers.hpp"

namespace sentrel::linux_platform {

XScreenSaverState::XScreenSaverState(std::string displayName)
    : displayName_(std::move(displayName)) {}

XScreenSaverState::~XScreenSaverState() = default;

XcbConnection* XScreenSaverState::connection() {
    if (!x_ || !x_->isUsable())
        x_ = std::make_unique<XcbConnection>(displayName_);
    return x_->isUsable() ? x_.get() : nullptr;
}

bool XScreenSaverState::runningOn(XcbConnection& x) {
    const xcb_atom_t version = x.atom(std::string(XScreenSaver::versionProperty));
    if (version == XCB_ATOM_NONE)
        return false;
    xcb_generic_error_t* error = nullptr;
    xcb_query_tree_reply_t* tree =
        xcb_query_tree_reply(x.raw(), xcb_query_tree(x.raw(), x.root()), &error);
    std::free(error);
    if (tree == nullptr)
        return false;
    const xcb_window_t* children = xcb_query_tree_children(tree);
    const std::vector<xcb_window_t> windows(children,
                                            children + xcb_query_tree_children_length(tree));
    std::free(tree);
    for (const auto& value : x.property8(windows, version, XCB_ATOM_STRING)) {
        if (value)
            return true;
    }
    return false;
}

bool XScreenSaverState::running() {
    std::lock_guard guard(mutex_);
    XcbConnection* x = connection();
    return x != nullptr && runningOn(*x);
}

std::optional<bool> XScreenSaverState::locked() {
    std::lock_guard guard(mutex_);
    XcbConnection* x = connection();
    if (x == nullptr || !runningOn(*x))
        return std::nullopt;
    const auto status = x->property32(x->root(), x->atom(std::string(XScreenSaver::statusProperty)),
                                      XCB_ATOM_INTEGER);
    if (!status || status->empty())
        return false;
    return status->front() == x->atom(std::string(XScreenSaver::lockedAtom));
}

}  // namespace sentrel::linux_platform
