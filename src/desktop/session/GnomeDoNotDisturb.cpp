/*
 * Follows GNOME's notification banner setting and reports it, inverted, as Do Not Disturb. GIO is
 * loaded at run time into a table of function pointers, and open gives up with null unless the
 * library, the schema and the key are all there. The constructor and the later calls rely on that
 * check and use the table without testing it again. After that, each change signal from GSettings
 * leads through a plain callback to read, which emits changed only when the state differs.
 */
#include "desktop/session/GnomeDoNotDisturb.h"

#include <gio/gio.h>

#include <dlfcn.h>

#include <type_traits>

namespace {

const char *const schemaId = "org.gnome.desktop.notifications";
// The constructor's signal name, changed::show-banners, spells this key out again; the two must
// stay the same.
const char *const key = "show-banners";

// GIO is opened only where GNOME Shell runs (and its GTK has it loaded already), so other sessions
// do not pay its memory for a key nobody reads there.
struct Gio {
    decltype(&g_settings_schema_source_get_default) sourceGetDefault = nullptr;
    decltype(&g_settings_schema_source_lookup) sourceLookup = nullptr;
    decltype(&g_settings_schema_has_key) hasKey = nullptr;
    decltype(&g_settings_schema_unref) schemaUnref = nullptr;
    decltype(&g_settings_new_full) settingsNew = nullptr;
    decltype(&g_settings_get_boolean) getBoolean = nullptr;
    decltype(&g_signal_connect_data) connect = nullptr;
    decltype(&g_signal_handlers_disconnect_matched) disconnect = nullptr;
    decltype(&g_object_unref) unref = nullptr;

    // The static is filled on the first call only, so a failed load is remembered too and later
    // calls return null without trying again. The library is never closed, which keeps the
    // pointers valid until the process ends.
    static const Gio *load() {
        static const Gio gio = [] {
            Gio loaded;
            void *library = dlopen("libgio-2.0.so.0", RTLD_NOW | RTLD_LOCAL);
            if (!library) {
                return loaded;
            }
            const auto get = [library](auto &function, const char *name) {
                // The parameter is a reference to a pointer, so the reference is stripped to get
                // the type to cast to. Looking up through GIO's handle also searches the libraries
                // it depends on, which is how the g_signal and g_object functions are found.
                function = reinterpret_cast<std::remove_reference_t<decltype(function)>>(dlsym(library, name));
                return function != nullptr;
            };
            const bool all = get(loaded.sourceGetDefault, "g_settings_schema_source_get_default") &&
                             get(loaded.sourceLookup, "g_settings_schema_source_lookup") &&
                             get(loaded.hasKey, "g_settings_schema_has_key") &&
                             get(loaded.schemaUnref, "g_settings_schema_unref") &&
                             get(loaded.settingsNew, "g_settings_new_full") &&
                             get(loaded.getBoolean, "g_settings_get_boolean") &&
                             get(loaded.connect, "g_signal_connect_data") &&
                             get(loaded.disconnect, "g_signal_handlers_disconnect_matched") &&
                             get(loaded.unref, "g_object_unref");
            if (!all) {
                // An incomplete table is marked by clearing this one pointer, the one tested
                // below, so callers get either every function or null.
                loaded.sourceGetDefault = nullptr;
            }
            return loaded;
        }();
        return gio.sourceGetDefault ? &gio : nullptr;
    }
};

// GLib calls back with the pointer given at connect time, which is the GnomeDoNotDisturb itself;
// this needs read to be public.
void bannersChanged(GSettings *, const gchar *, gpointer source) { static_cast<GnomeDoNotDisturb *>(source)->read(); }

} // namespace

std::unique_ptr<GnomeDoNotDisturb> GnomeDoNotDisturb::open(QObject *parent) {
    const Gio *gio = Gio::load();
    if (!gio) {
        return nullptr;
    }
    GSettingsSchemaSource *schemas = gio->sourceGetDefault();
    // TRUE also searches the parent sources, not only the first schema directory.
    GSettingsSchema *schema = schemas ? gio->sourceLookup(schemas, schemaId, TRUE) : nullptr;
    if (!schema) {
        return nullptr;
    }
    // g_settings_new aborts the process on a missing key; check first.
    const bool hasKey = gio->hasKey(schema, key);
    GSettings *settings = hasKey ? gio->settingsNew(schema, nullptr, nullptr) : nullptr;
    // The settings object holds its own reference to the schema, so the one from the lookup is
    // given back on both outcomes.
    gio->schemaUnref(schema);
    if (!settings) {
        return nullptr;
    }
    return std::unique_ptr<GnomeDoNotDisturb>(new GnomeDoNotDisturb(settings, parent));
}

// Takes over the caller's reference to the settings object, which the destructor gives back. It
// must run only after open has loaded GIO, as the table is not checked here.
GnomeDoNotDisturb::GnomeDoNotDisturb(void *gsettings, QObject *parent) : PresenceSource(parent), settings(gsettings) {
    const Gio *gio = Gio::load();
    gio->connect(settings, "changed::show-banners", G_CALLBACK(bannersChanged), this, nullptr, GConnectFlags(0));
    // GSettings reports changes only of keys read once with a handler connected.
    on = !gio->getBoolean(static_cast<GSettings *>(settings), key);
}

GnomeDoNotDisturb::~GnomeDoNotDisturb() {
    const Gio *gio = Gio::load();
    // Removes the handler by its data pointer before the reference goes. If something else still
    // held the settings object, a later change would otherwise call into a destroyed object.
    gio->disconnect(settings, G_SIGNAL_MATCH_DATA, 0, 0, nullptr, nullptr, this);
    gio->unref(settings);
}

// Banners shown means Do Not Disturb is off, hence the negation. A signal that leaves the value as
// it was emits nothing.
void GnomeDoNotDisturb::read() {
    const bool value = !Gio::load()->getBoolean(static_cast<GSettings *>(settings), key);
    if (value != on) {
        on = value;
        Q_EMIT changed();
    }
}
