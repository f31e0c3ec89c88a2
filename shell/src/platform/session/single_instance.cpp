#include "session/single_instance.hpp"

#include <charconv>
#include <utility>

#include "core/callback_guard.hpp"
#include "core/log.hpp"
#include "session/session_bus.hpp"

namespace shell::session {
namespace {

// The platform-data keys under which launchers pass the same two things,
// so that an activation the desktop itself sends is understood as well.
constexpr const char* kStartupIdKey = "desktop-startup-id";
constexpr const char* kActivationTokenKey = "activation-token";

// A GApplication used for the claim alone. It carries a launch's token from
// the launching process to the running one, in the platform data of the
// activation, which the running one reads just before "activate".
struct InstanceApplication {
  GApplication parent;
  LaunchToken* launch;  // of the activation under way
};

struct InstanceApplicationClass {
  GApplicationClass parent;
};

G_DEFINE_TYPE(InstanceApplication, instance_application, G_TYPE_APPLICATION)

LaunchToken& launchOf(GApplication* application) {
  return *reinterpret_cast<InstanceApplication*>(application)->launch;
}

std::string lookupString(GVariant* platformData, const char* key) {
  const char* value = nullptr;
  return g_variant_lookup(platformData, key, "&s", &value) ? value : "";
}

void addEnvironmentValue(GVariantBuilder* builder, const char* key, const char* variable) {
  const char* value = g_getenv(variable);
  if (value != nullptr && *value != '\0' && g_utf8_validate(value, -1, nullptr))
    g_variant_builder_add(builder, "{sv}", key, g_variant_new_string(value));
}

// In the launching process: what its launcher gave it goes with the request.
void addPlatformData(GApplication* application, GVariantBuilder* builder) {
  G_APPLICATION_CLASS(instance_application_parent_class)->add_platform_data(application, builder);
  addEnvironmentValue(builder, kStartupIdKey, "DESKTOP_STARTUP_ID");
  addEnvironmentValue(builder, kActivationTokenKey, "XDG_ACTIVATION_TOKEN");
}

// In the running process: the request's token, for the "activate" it brings.
void beforeEmit(GApplication* application, GVariant* platformData) {
  G_APPLICATION_CLASS(instance_application_parent_class)->before_emit(application, platformData);
  launchOf(application) = {lookupString(platformData, kStartupIdKey), lookupString(platformData, kActivationTokenKey)};
}

void afterEmit(GApplication* application, GVariant* platformData) {
  launchOf(application) = {};
  G_APPLICATION_CLASS(instance_application_parent_class)->after_emit(application, platformData);
}

void finalize(GObject* object) {
  delete reinterpret_cast<InstanceApplication*>(object)->launch;
  G_OBJECT_CLASS(instance_application_parent_class)->finalize(object);
}

void instance_application_init(InstanceApplication* self) { self->launch = new LaunchToken; }

void instance_application_class_init(InstanceApplicationClass* klass) {
  G_OBJECT_CLASS(klass)->finalize = finalize;
  GApplicationClass* application = G_APPLICATION_CLASS(klass);
  application->add_platform_data = addPlatformData;
  application->before_emit = beforeEmit;
  application->after_emit = afterEmit;
}

}  // namespace

std::uint32_t startupIdTime(std::string_view startupId) {
  constexpr std::string_view kTime = "_TIME";
  const auto at = startupId.rfind(kTime);
  if (at == std::string_view::npos) return 0;
  const std::string_view digits = startupId.substr(at + kTime.size());
  std::uint32_t time = 0;
  const auto [end, error] = std::from_chars(digits.data(), digits.data() + digits.size(), time);
  return error == std::errc{} && end == digits.data() + digits.size() ? time : 0;
}

SingleInstance::SingleInstance(const std::string& identifier) {
  if (!g_application_id_is_valid(identifier.c_str())) {
    log::debug("`" + identifier + "` cannot name the application on the session bus: it may run more than once");
    return;
  }
  if (!sessionBusReachable()) {
    log::debug("no session bus: the application may run more than once");
    return;
  }
  application_.reset(G_APPLICATION(g_object_new(instance_application_get_type(), "application-id",
                                                identifier.c_str(), "flags", G_APPLICATION_DEFAULT_FLAGS, nullptr)));
  // Where the bus cannot be reached after all, GIO registers the application
  // as an instance of its own; only a refusal of the bus is an error.
  g_autoptr(GError) error = nullptr;
  if (!g_application_register(application_.get(), nullptr, &error)) {
    log::debug(std::string("the application's name was not claimed: it may run more than once: ") + error->message);
    application_.reset();
  }
}

bool SingleInstance::runningElsewhere() const {
  return application_ != nullptr && g_application_get_is_remote(application_.get());
}

void SingleInstance::presentRunning() {
  g_application_activate(application_.get());
  // The request goes without waiting for an answer; it must have left
  // before the process ends.
  g_dbus_connection_flush_sync(g_application_get_dbus_connection(application_.get()), nullptr, nullptr);
}

void SingleInstance::onPresentRequest(std::function<void(const LaunchToken&)> present) {
  if (application_ == nullptr) return;
  present_ = std::move(present);
  g_signal_connect(application_.get(), "activate", G_CALLBACK(+[](GApplication* application, gpointer self) {
                     guarded("presenting the running instance", OnThrow::Log,
                             [&] { static_cast<SingleInstance*>(self)->present_(launchOf(application)); });
                   }),
                   this);
}

}  // namespace shell::session
