#include "platform/presence/GnomeDoNotDisturb.h"

#include <gio/gio.h>

namespace {
const char *const schemaId = "org.gnome.desktop.notifications";
const char *const key = "show-banners";

void bannersChanged(GSettings *, const gchar *, gpointer source) { static_cast<GnomeDoNotDisturb *>(source)->read(); }
} // namespace

std::unique_ptr<GnomeDoNotDisturb> GnomeDoNotDisturb::open(QObject *parent) {
    GSettingsSchemaSource *schemas = g_settings_schema_source_get_default();
    GSettingsSchema *schema = schemas ? g_settings_schema_source_lookup(schemas, schemaId, TRUE) : nullptr;
    if (!schema) {
        return nullptr;
    }
    // g_settings_new aborts the process on a missing key; check first.
    const bool hasKey = g_settings_schema_has_key(schema, key);
    GSettings *settings = hasKey ? g_settings_new_full(schema, nullptr, nullptr) : nullptr;
    g_settings_schema_unref(schema);
    if (!settings) {
        return nullptr;
    }
    return std::unique_ptr<GnomeDoNotDisturb>(new GnomeDoNotDisturb(settings, parent));
}

GnomeDoNotDisturb::GnomeDoNotDisturb(void *gsettings, QObject *parent) : PresenceSource(parent), settings(gsettings) {
    g_signal_connect(G_SETTINGS(settings), "changed::show-banners", G_CALLBACK(bannersChanged), this);
    // GSettings reports changes only of keys read once with a handler connected.
    on = !g_settings_get_boolean(G_SETTINGS(settings), key);
}

GnomeDoNotDisturb::~GnomeDoNotDisturb() {
    g_signal_handlers_disconnect_by_data(settings, this);
    g_object_unref(settings);
}

void GnomeDoNotDisturb::read() {
    const bool value = !g_settings_get_boolean(G_SETTINGS(settings), key);
    if (value != on) {
        on = value;
        Q_EMIT changed();
    }
}
