#pragma once

// Reading D-Bus values (GVariant) in the adapters' own files; GLib's headers stay out of the
// adapters' headers, which Qt code includes.
#include <glib.h>

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "platform/linux/dbus/BusConnection.hpp"

namespace sentrel::linux_platform::variants {

// Item `index` of a tuple (or of any container); empty when there is none.
inline VariantRef child(GVariant* container, std::size_t index) {
    if (container == nullptr || !g_variant_is_container(container) ||
        index >= g_variant_n_children(container))
        return {};
    return VariantRef(g_variant_get_child_value(container, index));
}

// A boxed value ("v") unboxed; any other value as it is.
inline VariantRef unboxed(const VariantRef& value) {
    if (value && g_variant_is_of_type(value.get(), G_VARIANT_TYPE_VARIANT))
        return VariantRef(g_variant_get_variant(value.get()));
    return value;
}

// The value under `key` of a dictionary of boxed values ("a{sv}"), unboxed; empty when absent.
inline VariantRef lookup(GVariant* dictionary, const char* key) {
    if (dictionary == nullptr || !g_variant_is_of_type(dictionary, G_VARIANT_TYPE_VARDICT))
        return {};
    return VariantRef(g_variant_lookup_value(dictionary, key, nullptr));
}

// A string or an object path; none for anything else.
inline std::optional<std::string> stringOf(GVariant* value) {
    if (value == nullptr || !(g_variant_is_of_type(value, G_VARIANT_TYPE_STRING) ||
                              g_variant_is_of_type(value, G_VARIANT_TYPE_OBJECT_PATH)))
        return std::nullopt;
    return std::string(g_variant_get_string(value, nullptr));
}

// A plain string only ("s").
inline std::optional<std::string> plainStringOf(GVariant* value) {
    if (value == nullptr || !g_variant_is_of_type(value, G_VARIANT_TYPE_STRING))
        return std::nullopt;
    return std::string(g_variant_get_string(value, nullptr));
}

inline std::optional<bool> boolOf(GVariant* value) {
    if (value == nullptr || !g_variant_is_of_type(value, G_VARIANT_TYPE_BOOLEAN))
        return std::nullopt;
    return g_variant_get_boolean(value) != FALSE;
}

inline std::optional<std::int64_t> int64Of(GVariant* value) {
    if (value == nullptr || !g_variant_is_of_type(value, G_VARIANT_TYPE_INT64))
        return std::nullopt;
    return g_variant_get_int64(value);
}

inline std::optional<std::uint32_t> uint32Of(GVariant* value) {
    if (value == nullptr || !g_variant_is_of_type(value, G_VARIANT_TYPE_UINT32))
        return std::nullopt;
    return g_variant_get_uint32(value);
}

// An array of strings ("as"); none for anything else.
inline std::optional<std::vector<std::string>> stringsOf(GVariant* value) {
    if (value == nullptr || !g_variant_is_of_type(value, G_VARIANT_TYPE_STRING_ARRAY))
        return std::nullopt;
    std::vector<std::string> strings;
    const std::size_t count = g_variant_n_children(value);
    for (std::size_t i = 0; i < count; ++i) {
        const VariantRef item(g_variant_get_child_value(value, i));
        strings.emplace_back(g_variant_get_string(item.get(), nullptr));
    }
    return strings;
}

}  // namespace sentrel::linux_platform::variants
