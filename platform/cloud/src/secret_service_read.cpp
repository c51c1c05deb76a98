/*
 * Reads one text secret from the desktop's secret service, using libsecret functions looked up at
 * run time. readKeychainText() gets the function table from libSecret(), opens the service, and
 * searches by the attributes of the keychain library's schema. It reports found and not found as
 * separate outcomes; when the library, the service or the search fails, the result is returned as
 * constructed. The calls block, so they belong on a worker thread.
 */
#include "secret_service_read.h"

#include <libsecret/secret.h>

#include <dlfcn.h>

namespace cloud::detail {

namespace {

// libsecret, loaded at the first read as the keychain library loads it, so that a start that
// reads nothing does not load it, and one that does loads it on the worker.
struct LibSecret {
  decltype(&secret_service_get_type) serviceType = nullptr;
  decltype(&secret_service_open_sync) open = nullptr;
  decltype(&secret_attributes_build) attributes = nullptr;
  decltype(&secret_service_lookup_sync) lookup = nullptr;
  decltype(&secret_value_get) valueBytes = nullptr;
  decltype(&secret_value_unref) valueUnref = nullptr;
  decltype(&g_object_unref) objectUnref = nullptr;
  decltype(&g_hash_table_unref) tableUnref = nullptr;
  decltype(&g_error_free) errorFree = nullptr;
  // True only when each pointer above was resolved; check it before calling through them.
  bool loaded = false;
};

template <typename Fn>
bool resolve(void* library, const char* name, Fn& fn) {
  fn = reinterpret_cast<Fn>(dlsym(library, name));
  return fn != nullptr;
}

const LibSecret& libSecret() {
  // The static makes loading happen once, also with concurrent first calls, and a failed load is
  // remembered. The library handle is never closed, as the pointers refer into it.
  static const LibSecret lib = [] {
    LibSecret l;
    void* library = dlopen("libsecret-1.so.0", RTLD_NOW | RTLD_LOCAL);
    if (!library) return l;
    l.loaded = resolve(library, "secret_service_get_type", l.serviceType) &&
               resolve(library, "secret_service_open_sync", l.open) &&
               resolve(library, "secret_attributes_build", l.attributes) &&
               resolve(library, "secret_service_lookup_sync", l.lookup) &&
               resolve(library, "secret_value_get", l.valueBytes) &&
               resolve(library, "secret_value_unref", l.valueUnref) &&
               resolve(library, "g_object_unref", l.objectUnref) &&
               resolve(library, "g_hash_table_unref", l.tableUnref) && resolve(library, "g_error_free", l.errorFree);
    return l;
  }();
  return lib;
}

// The keychain library's item: its schema, the key as "user", the service as "server", and its
// text secrets marked "plaintext".
const SecretSchema* keychainSchema() {
  // The entry with the null name ends the attribute list. With no flags set, the schema name takes
  // part in the match too.
  static const SecretSchema schema = {"org.qt.keychain",
                                      SECRET_SCHEMA_NONE,
                                      {{"user", SECRET_SCHEMA_ATTRIBUTE_STRING},
                                       {"server", SECRET_SCHEMA_ATTRIBUTE_STRING},
                                       {"type", SECRET_SCHEMA_ATTRIBUTE_STRING},
                                       {nullptr, SECRET_SCHEMA_ATTRIBUTE_STRING}},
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

}  // namespace

SecretServiceRead readKeychainText(const std::string& service, const std::string& key) {
  SecretServiceRead read;
  const LibSecret& lib = libSecret();
  if (!lib.loaded) return read;
  GError* error = nullptr;
  SecretService* secrets = lib.open(lib.serviceType(), nullptr, SECRET_SERVICE_OPEN_SESSION, nullptr, &error);
  if (!secrets) {
    if (error) lib.errorFree(error);
    return read;
  }
  // The variable arguments are name and value pairs and must end with a null pointer.
  GHashTable* attributes = lib.attributes(keychainSchema(), "user", key.c_str(), "server", service.c_str(), "type",
                                          "plaintext", nullptr);
  SecretValue* value = attributes ? lib.lookup(secrets, keychainSchema(), attributes, nullptr, &error) : nullptr;
  if (attributes) lib.tableUnref(attributes);
  // The table and the service are released before the outcome is examined, so the returns below
  // have only the error and the value left to free.
  lib.objectUnref(secrets);
  if (error || !attributes) {
    if (error) lib.errorFree(error);
    if (value) lib.valueUnref(value);
    return read;
  }
  // No value and no error means that the search worked but nothing matched.
  if (!value) {
    read.outcome = SecretServiceRead::Outcome::notFound;
    return read;
  }
  gsize length = 0;
  const gchar* bytes = lib.valueBytes(value, &length);
  read.outcome = SecretServiceRead::Outcome::found;
  // Copied by length, so embedded zero bytes survive, and before the unref, because the bytes
  // belong to value. A null pointer leaves an empty secret that still counts as found.
  if (bytes) read.secret.assign(bytes, length);
  lib.valueUnref(value);
  return read;
}

}  // namespace cloud::detail
