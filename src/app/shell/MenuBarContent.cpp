#include "app/shell/MenuBarContent.hpp"

#include "app/menubar/MenuBarView.hpp"
#include "core/shell/AppDelegate.hpp"

namespace sentrel {

QWidget* makeMenuBarContent(const MenuBarContext& context, QWidget* parent) {
    return new MenuBarView(
        MenuBarEnvironment{context.settings, context.camera, context.actions, context.cameraPrivacy,
                           [] {
                               if (auto* delegate = AppDelegate::shared())
                                   delegate->openPreferences();
                           }},
        parent);
}

}  // namespace sentrel
