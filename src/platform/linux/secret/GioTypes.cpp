/*
 * Forces glib to register GIO's and libsecret's types and build their classes up front, on one
 * thread, by asking for each type once.
 */
#include "platform/linux/secret/GioTypes.hpp"

#include <gio/gio.h>
#include <libsecret/secret.h>

namespace sentrel::linux_platform {

void prepareGioTypes() {
    // Interfaces first: a class that implements one initialises it with its own class.
    const GType interfaces[] = {G_TYPE_INITABLE,     G_TYPE_ASYNC_INITABLE,
                                G_TYPE_ASYNC_RESULT, G_TYPE_DBUS_INTERFACE,
                                G_TYPE_DBUS_OBJECT,  SECRET_TYPE_RETRIEVABLE};
    // g_type_ensure registers a type without making any instance of it.
    for (const GType type : interfaces)
        g_type_ensure(type);
    // The classes that reading and writing a secret or a desktop setting reach on any thread.
    const GType classes[] = {G_TYPE_CANCELLABLE,
                             G_TYPE_TASK,
                             G_TYPE_SIMPLE_ASYNC_RESULT,
                             G_TYPE_DBUS_CONNECTION,
                             G_TYPE_DBUS_MESSAGE,
                             G_TYPE_DBUS_PROXY,
                             G_TYPE_DBUS_AUTH_OBSERVER,
                             G_TYPE_DBUS_OBJECT_PROXY,
                             G_TYPE_DBUS_OBJECT_MANAGER_CLIENT,
                             G_TYPE_SOCKET,
                             G_TYPE_SOCKET_CLIENT,
                             G_TYPE_SOCKET_CONNECTION,
                             G_TYPE_UNIX_CONNECTION,
                             G_TYPE_UNIX_SOCKET_ADDRESS,
                             G_TYPE_UNIX_CREDENTIALS_MESSAGE,
                             G_TYPE_UNIX_FD_LIST,
                             G_TYPE_CREDENTIALS,
                             G_TYPE_SETTINGS,
                             SECRET_TYPE_SERVICE,
                             SECRET_TYPE_COLLECTION,
                             SECRET_TYPE_ITEM,
                             SECRET_TYPE_PROMPT};
    // Taking a class reference runs the class initialiser, along with its parents' and
    // interfaces'. Dropping the reference at once keeps none, while the class of a static type
    // stays initialised.
    for (const GType type : classes)
        g_type_class_unref(g_type_class_ref(type));
}

}  // namespace sentrel::linux_platform
