/*
 * Keeps secrets in the Secret Service through libsecret's synchronous calls, all keyed by one
 * schema whose attributes name the service and the account. Each call owns what libsecret hands
 * back through small holders (ErrorSlot, ValueRef, unique_ptr) that free it on every return. An
 * error maps to secretStoreUnavailable and an empty answer to secretStoreItemNotFound.
 * serviceIsThere asks the session bus daemon directly, so it can tell an absent service from one
 * that refused.
 */
#include "platform/linux/secret/LibsecretStore.hpp"

#include <libsecret/secret.h>

#include <memory>

namespace sentrel::linux_platform {

namespace {

const SecretSchema& itemSchema() {
    // Built once, on first use, and kept for the process; the zeroed rest of the attribute array
    // ends the list after three entries.
    static const SecretSchema schema = [] {
        SecretSchema s{};
        s.name = LibsecretStore::schemaName;
        // Items written by other tools with the same attributes are found too.
        s.flags = SECRET_SCHEMA_DONT_MATCH_NAME;
        s.attributes[0] = {"service", SECRET_SCHEMA_ATTRIBUTE_STRING};
        s.attributes[1] = {"account", SECRET_SCHEMA_ATTRIBUTE_STRING};
        s.attributes[2] = {"accessibility", SECRET_SCHEMA_ATTRIBUTE_STRING};
        return s;
    }();
    return schema;
}

// Passed by its error field to a libsecret call that may fill it; frees that error on every way
// out.
struct ErrorSlot {
    GError* error = nullptr;
    ~ErrorSlot() {
        if (error)
            g_error_free(error);
    }
    bool failed() const { return error != nullptr; }
};

// Holds one reference to a secret value and drops it at scope exit; a null value is allowed.
struct ValueRef {
    SecretValue* value;
    ~ValueRef() {
        if (value)
            secret_value_unref(value);
    }
};

// The content type marks the bytes as binary rather than text.
SecretValue* newValue(const Bytes& data) {
    return secret_value_new(reinterpret_cast<const gchar*>(data.data()),
                            static_cast<gssize>(data.size()), "application/octet-stream");
}

}  // namespace

const char* LibsecretStore::accessibilityValue(ItemAccessibility accessibility) {
    switch (accessibility) {
        case ItemAccessibility::whenUnlockedThisDeviceOnly:
            return "whenUnlockedThisDeviceOnly";
    }
    // Reached only for a value outside the enumerators.
    return "whenUnlockedThisDeviceOnly";
}

std::int32_t LibsecretStore::update(const std::string& service, const std::string& account,
                                    const Bytes& data) {
    ErrorSlot slot;
    SecretService* secrets =
        secret_service_get_sync(SECRET_SERVICE_OPEN_SESSION, nullptr, &slot.error);
    if (slot.failed() || !secrets)
        return secretStoreUnavailable;
    std::unique_ptr<SecretService, void (*)(gpointer)> serviceRef(secrets, g_object_unref);

    // Only service and account are matched, so an item is found whatever its accessibility.
    GHashTable* attributes = secret_attributes_build(&itemSchema(), "service", service.c_str(),
                                                     "account", account.c_str(), nullptr);
    std::unique_ptr<GHashTable, void (*)(GHashTable*)> attributesRef(attributes,
                                                                     g_hash_table_unref);
    // Returns every matching item, not just the first, and unlocks locked ones, which may prompt
    // the user.
    const auto flags = static_cast<SecretSearchFlags>(SECRET_SEARCH_ALL | SECRET_SEARCH_UNLOCK);
    GList* items =
        secret_service_search_sync(secrets, &itemSchema(), attributes, flags, nullptr, &slot.error);
    std::unique_ptr<GList, void (*)(GList*)> itemsRef(
        items, [](GList* list) { g_list_free_full(list, g_object_unref); });
    if (slot.failed())
        return secretStoreUnavailable;
    if (!items)
        return secretStoreItemNotFound;

    ValueRef value{newValue(data)};
    // The first failure returns at once, so items already set keep the new value and later ones
    // keep the old.
    for (GList* node = items; node; node = node->next) {
        auto* item = static_cast<SecretItem*>(node->data);
        if (!secret_item_set_secret_sync(item, value.value, nullptr, &slot.error) || slot.failed())
            return secretStoreUnavailable;
    }
    return secretStoreSuccess;
}

std::int32_t LibsecretStore::add(const std::string& service, const std::string& account,
                                 const Bytes& data, ItemAccessibility accessibility) {
    ErrorSlot slot;
    ValueRef value{newValue(data)};
    // libsecret updates an item in the default collection whose attributes all match. Adding the
    // same service, account and accessibility twice therefore replaces the item rather than
    // duplicating it.
    const gboolean stored = secret_password_store_binary_sync(
        &itemSchema(), SECRET_COLLECTION_DEFAULT, itemLabel, value.value, nullptr, &slot.error,
        "service", service.c_str(), "account", account.c_str(), "accessibility",
        accessibilityValue(accessibility), nullptr);
    return stored && !slot.failed() ? secretStoreSuccess : secretStoreUnavailable;
}

SecretStore::CopyResult LibsecretStore::copyData(const std::string& service,
                                                 const std::string& account) {
    ErrorSlot slot;
    ValueRef value{secret_password_lookup_binary_sync(&itemSchema(), nullptr, &slot.error,
                                                      "service", service.c_str(), "account",
                                                      account.c_str(), nullptr)};
    // An error means unavailable; no value without an error means no item matched.
    if (slot.failed())
        return CopyResult{secretStoreUnavailable, std::nullopt};
    if (!value.value)
        return CopyResult{secretStoreItemNotFound, std::nullopt};
    gsize length = 0;
    const gchar* bytes = secret_value_get(value.value, &length);
    // A value with no bytes still counts as found, with no data.
    if (!bytes)
        return CopyResult{secretStoreSuccess, std::nullopt};
    const auto* first = reinterpret_cast<const std::uint8_t*>(bytes);
    return CopyResult{secretStoreSuccess, Bytes(first, first + length)};
}

std::int32_t LibsecretStore::remove(const std::string& service, const std::string& account) {
    ErrorSlot slot;
    const gboolean removed =
        secret_password_clear_sync(&itemSchema(), nullptr, &slot.error, "service", service.c_str(),
                                   "account", account.c_str(), nullptr);
    if (slot.failed())
        return secretStoreUnavailable;
    // FALSE without an error means nothing matched.
    return removed ? secretStoreSuccess : secretStoreItemNotFound;
}

namespace {

// Asks the bus daemon `method` (with the secret service's name, or without arguments) and hands
// the reply to `read`.
template <class Read>
bool askBus(GDBusConnection* bus, const char* method, GVariant* arguments, const GVariantType* type,
            Read read) {
    GError* error = nullptr;
    // Waits at most 2000 ms for the daemon; a floating `arguments` is consumed by the call.
    GVariant* reply = g_dbus_connection_call_sync(
        bus, "org.freedesktop.DBus", "/org/freedesktop/DBus", "org.freedesktop.DBus", method,
        arguments, type, G_DBUS_CALL_FLAGS_NONE, 2000, nullptr, &error);
    if (!reply) {
        g_error_free(error);
        return false;
    }
    const bool answer = read(reply);
    g_variant_unref(reply);
    return answer;
}

constexpr const char* kSecretServiceName = "org.freedesktop.secrets";

}  // namespace

bool LibsecretStore::serviceIsThere() {
    GError* error = nullptr;
    GDBusConnection* bus = g_bus_get_sync(G_BUS_TYPE_SESSION, nullptr, &error);
    if (!bus) {
        g_error_free(error);
        return false;
    }
    // ListActivatableNames is asked only when no one owns the name, since || stops at the first
    // true.
    const bool owned = askBus(bus, "NameHasOwner", g_variant_new("(s)", kSecretServiceName),
                              G_VARIANT_TYPE("(b)"), [](GVariant* reply) {
                                  gboolean has = FALSE;
                                  g_variant_get(reply, "(b)", &has);
                                  return has != FALSE;
                              });
    const bool there =
        owned ||
        askBus(bus, "ListActivatableNames", nullptr, G_VARIANT_TYPE("(as)"), [](GVariant* reply) {
            GVariantIter* names = nullptr;
            g_variant_get(reply, "(as)", &names);
            bool found = false;
            const gchar* name = nullptr;
            // The "&s" format borrows each string from the array, so nothing is freed per name.
            while (g_variant_iter_loop(names, "&s", &name))
                found = found || g_strcmp0(name, kSecretServiceName) == 0;
            g_variant_iter_free(names);
            return found;
        });
    // Drops this call's reference to the session connection.
    g_object_unref(bus);
    return there;
}

}  // namespace sentrel::linux_platform
