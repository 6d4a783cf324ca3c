#include "app/shell/MenuBarContent.hpp"

#include "app/design/SentrelMeshBackground.hpp"

namespace sentrel {

QWidget* makeMenuBarContent(const MenuBarContext& /*context*/, QWidget* parent) {
    // Until the popover view is built, the popover shows its background only.
    auto* placeholder = new SentrelMeshBackground(false, parent);
    placeholder->setMinimumHeight(160);
    return placeholder;
}

}  // namespace sentrel
