/*
 * Stores the key as base64 text in one Secret Service item, found again by its schema and two
 * attributes. Reachable() comes first: SecretBox adds this home only when it returns true, so a
 * locked or absent service leaves the key file in charge. The _sync calls block until they are
 * answered. Strings, objects and errors they return belong to the caller and are released here.
 */
#include "SecretServiceKeys.h"

#include <libsecret/secret.h>
#include <sys/stat.h>

#include <sodium.h>
#include <cstdlib>

#include "Base64.h"

namespace vm {
namespace {

// Static because libsecret gets a pointer to it. The entry with a null name ends the attribute
// list, and the names must match those passed in load() and save().
const SecretSchema* KeySchema() {
    static const SecretSchema schema = {"org.velmora.SecretKey",
                                        SECRET_SCHEMA_NONE,
                                        {
                                            {"application", SECRET_SCHEMA_ATTRIBUTE_STRING},
                                            {"purpose", SECRET_SCHEMA_ATTRIBUTE_STRING},
                                            {nullptr, SECRET_SCHEMA_ATTRIBUTE_STRING},
                                        },
                                        0,
                                        nullptr,
                                        nullptr,
                                        nullptr,
                                        nullptr,
                                        nullptr,
                                        nullptr,
                                        nullptr};
    return &schema;
}

constexpr const char* kApplication = "velmora";
constexpr const char* kPurpose = "settings-password-key";

// Frees the error after copying its message, so the caller must not use it again.
std::string TakeError(GError* error) {
    std::string text = error && error->message ? error->message : "unknown error";
    if (error) g_error_free(error);
    return "Secret Service: " + text;
}

// Without either, GLib would try to launch a bus of its own.
bool SessionBusKnown() {
    const char* address = std::getenv("DBUS_SESSION_BUS_ADDRESS");
    if (address && *address) return true;
    const char* runtime = std::getenv("XDG_RUNTIME_DIR");
    if (!runtime || !*runtime) return false;
    struct stat st {};
    // Only tests that the socket exists; whether something answers shows in
    // secret_service_get_sync().
    return stat((std::string(runtime) + "/bus").c_str(), &st) == 0 && S_ISSOCK(st.st_mode);
}

}  // namespace

bool SecretServiceKeys::Reachable() {
    if (!SessionBusKnown()) return false;
    GError* error = nullptr;
    SecretService* service = secret_service_get_sync(SECRET_SERVICE_NONE, nullptr, &error);
    if (!service) {
        if (error) g_error_free(error);
        return false;
    }
    SecretCollection* collection = secret_collection_for_alias_sync(
        service, SECRET_COLLECTION_DEFAULT, SECRET_COLLECTION_NONE, nullptr, &error);
    bool usable = false;
    // Null with no error means that no default collection exists.
    if (collection) {
        usable = !secret_collection_get_locked(collection);
        g_object_unref(collection);
    }
    if (error) g_error_free(error);
    g_object_unref(service);
    return usable;
}

bool SecretServiceKeys::load(std::string& key, std::string& err) {
    err.clear();
    GError* error = nullptr;
    gchar* text = secret_password_lookup_sync(KeySchema(), nullptr, &error, "application",
                                              kApplication, "purpose", kPurpose, nullptr);
    if (error) {
        if (text) secret_password_free(text);
        err = TakeError(error);
        return false;
    }
    // No text and no error: nothing is stored yet, so the caller may make a key.
    if (!text) return false;
    auto bytes = FromBase64(text);
    secret_password_free(text);
    if (!bytes) {
        err = "damaged key in " + describe();
        return false;
    }
    key = std::move(*bytes);
    return true;
}

bool SecretServiceKeys::save(const std::string& key, std::string& err) {
    err.clear();
    // The store call takes a C string, and raw key bytes may include a NUL, so base64 goes in.
    std::string text = ToBase64(key);
    GError* error = nullptr;
    // An item with the same attributes would be overwritten, so load() must have found none
    // before.
    const gboolean ok = secret_password_store_sync(
        KeySchema(), SECRET_COLLECTION_DEFAULT, "Velmora settings key", text.c_str(), nullptr,
        &error, "application", kApplication, "purpose", kPurpose, nullptr);
    sodium_memzero(text.data(), text.size());
    if (!ok) {
        err = TakeError(error);
        return false;
    }
    return true;
}

}  // namespace vm
