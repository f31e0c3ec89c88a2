/*
 * An EGL vendor for libglvnd that initialises every display it is asked for
 * and offers no configurations, contexts or surfaces on it.
 *
 * WebKitGTK opens an EGL display in the program and in its web process
 * whether or not it draws with the GPU, and aborts when there is none. Where
 * pages are drawn by the CPU the display is never used to draw, yet Mesa's
 * driver behind it costs each process its GPU or software driver (libLLVM
 * with llvmpipe): a tenth of a second of loading and several MiB of memory.
 * Selected through glvnd's __EGL_VENDOR_LIBRARY_FILENAMES, this vendor
 * answers in its place: WebKit gets a display, finds nothing to draw with,
 * and draws with the CPU as it was told to.
 *
 * It keeps no state but the last error of each thread; it allocates nothing.
 */
#include <string.h>

#include <EGL/egl.h>
#include <EGL/eglext.h>
#include <glvnd/libeglabi.h>

#define VENDOR_EXPORT __attribute__((visibility("default")))

/* The one display handle: any address of ours that is not EGL_NO_DISPLAY. */
static char display_tag;
#define THE_DISPLAY ((EGLDisplay)&display_tag)

static __thread EGLint last_error = EGL_SUCCESS;

static EGLBoolean fail(EGLint error) {
  last_error = error;
  return EGL_FALSE;
}

static EGLBoolean ours(EGLDisplay display) {
  if (display == THE_DISPLAY) return EGL_TRUE;
  return fail(EGL_BAD_DISPLAY);
}

/* What a display says: EGL 1.5 with no extensions. The
 * client extensions are glvnd's platform ones, so that a program finds the
 * platform it asks for and gets a display. */
static const char *const kClientExtensions =
    "EGL_EXT_client_extensions EGL_EXT_platform_base EGL_KHR_platform_base";
static const char *const kPlatformExtensions =
    "EGL_KHR_platform_x11 EGL_EXT_platform_x11 EGL_KHR_platform_wayland EGL_EXT_platform_wayland "
    "EGL_KHR_platform_gbm EGL_MESA_platform_gbm EGL_MESA_platform_surfaceless EGL_EXT_platform_device";

static EGLDisplay get_platform_display(EGLenum platform, void *native, const EGLAttrib *attributes) {
  (void)platform;
  (void)native;
  (void)attributes;
  return THE_DISPLAY;
}

/* libglvnd loads no vendor without a client API. OpenGL ES is claimed, as
 * every driver does; with no configuration no context of it can be made. */
static EGLBoolean supports_api(EGLenum api) { return api == EGL_OPENGL_ES_API; }

static const char *vendor_string(int name) {
  return name == __EGL_VENDOR_STRING_PLATFORM_EXTENSIONS ? kPlatformExtensions : NULL;
}

static EGLBoolean EGLAPIENTRY initialize(EGLDisplay display, EGLint *major, EGLint *minor) {
  if (!ours(display)) return EGL_FALSE;
  if (major) *major = 1;
  if (minor) *minor = 5;
  return EGL_TRUE;
}

static EGLBoolean EGLAPIENTRY terminate(EGLDisplay display) { return ours(display); }

static const char *EGLAPIENTRY query_string(EGLDisplay display, EGLint name) {
  if (display == EGL_NO_DISPLAY) {
    if (name == EGL_EXTENSIONS) return kClientExtensions;
    if (name == EGL_VERSION) return "1.5";
    fail(EGL_BAD_DISPLAY);
    return NULL;
  }
  if (!ours(display)) return NULL;
  switch (name) {
    case EGL_VENDOR: return "Pellora (no GPU)";
    case EGL_VERSION: return "1.5";
    case EGL_EXTENSIONS: return "";
    case EGL_CLIENT_APIS: return "OpenGL_ES";
    default: fail(EGL_BAD_PARAMETER); return NULL;
  }
}

/* No configurations: a program that looks for one finds none. */
static EGLBoolean EGLAPIENTRY get_configs(EGLDisplay display, EGLConfig *configs, EGLint size, EGLint *count) {
  (void)configs;
  (void)size;
  if (!ours(display)) return EGL_FALSE;
  if (count == NULL) return fail(EGL_BAD_PARAMETER);
  *count = 0;
  return EGL_TRUE;
}

static EGLBoolean EGLAPIENTRY choose_config(EGLDisplay display, const EGLint *attributes, EGLConfig *configs,
                                            EGLint size, EGLint *count) {
  (void)attributes;
  return get_configs(display, configs, size, count);
}

static EGLint EGLAPIENTRY get_error(void) {
  EGLint error = last_error;
  last_error = EGL_SUCCESS;
  return error;
}

/* Everything that would need a configuration, a context or a surface: with
 * none to be had, each is refused as EGL refuses an unknown one. */
static EGLBoolean EGLAPIENTRY refuse(void) { return fail(EGL_BAD_CONFIG); }
static void *EGLAPIENTRY refuse_handle(void) {
  fail(EGL_BAD_CONFIG);
  return NULL;
}
/* Nothing is ever current, so releasing and waiting have nothing to do. */
static EGLBoolean EGLAPIENTRY nothing_to_do(void) { return EGL_TRUE; }
static EGLBoolean EGLAPIENTRY bind_api(EGLenum api) {
  if (api == EGL_OPENGL_ES_API) return EGL_TRUE;
  return fail(EGL_BAD_PARAMETER);
}
static EGLenum EGLAPIENTRY query_api(void) { return EGL_OPENGL_ES_API; }

typedef void (*Function)(void);
struct Entry {
  const char *name;
  Function function;
};

/* EGL 1.5's display functions; glvnd asks for each when it loads a vendor. */
static const struct Entry kEntries[] = {
    {"eglInitialize", (Function)initialize},
    {"eglTerminate", (Function)terminate},
    {"eglQueryString", (Function)query_string},
    {"eglGetConfigs", (Function)get_configs},
    {"eglChooseConfig", (Function)choose_config},
    {"eglGetError", (Function)get_error},
    {"eglBindAPI", (Function)bind_api},
    {"eglQueryAPI", (Function)query_api},
    {"eglReleaseThread", (Function)nothing_to_do},
    {"eglWaitClient", (Function)nothing_to_do},
    {"eglWaitGL", (Function)nothing_to_do},
    {"eglWaitNative", (Function)nothing_to_do},
    {"eglGetConfigAttrib", (Function)refuse},
    {"eglCreateContext", (Function)refuse_handle},
    {"eglDestroyContext", (Function)refuse},
    {"eglMakeCurrent", (Function)refuse},
    {"eglQueryContext", (Function)refuse},
    {"eglCreateWindowSurface", (Function)refuse_handle},
    {"eglCreatePixmapSurface", (Function)refuse_handle},
    {"eglCreatePbufferSurface", (Function)refuse_handle},
    {"eglCreatePbufferFromClientBuffer", (Function)refuse_handle},
    {"eglCreatePlatformWindowSurface", (Function)refuse_handle},
    {"eglCreatePlatformPixmapSurface", (Function)refuse_handle},
    {"eglDestroySurface", (Function)refuse},
    {"eglQuerySurface", (Function)refuse},
    {"eglSurfaceAttrib", (Function)refuse},
    {"eglBindTexImage", (Function)refuse},
    {"eglReleaseTexImage", (Function)refuse},
    {"eglSwapInterval", (Function)refuse},
    {"eglSwapBuffers", (Function)refuse},
    {"eglCopyBuffers", (Function)refuse},
    {"eglCreateSync", (Function)refuse_handle},
    {"eglDestroySync", (Function)refuse},
    {"eglClientWaitSync", (Function)refuse},
    {"eglGetSyncAttrib", (Function)refuse},
    {"eglWaitSync", (Function)refuse},
    {"eglCreateImage", (Function)refuse_handle},
    {"eglDestroyImage", (Function)refuse},
};

static void *proc_address(const char *name) {
  for (size_t i = 0; i < sizeof kEntries / sizeof kEntries[0]; ++i)
    if (strcmp(kEntries[i].name, name) == 0) return __extension__(void *)kEntries[i].function;
  return NULL;
}

/* No extension functions, so nothing for glvnd to dispatch. */
static void *dispatch_address(const char *name) {
  (void)name;
  return NULL;
}

static void set_dispatch_index(const char *name, int index) {
  (void)name;
  (void)index;
}

VENDOR_EXPORT EGLBoolean __egl_Main(uint32_t version, const __EGLapiExports *exports, __EGLvendorInfo *vendor,
                                    __EGLapiImports *imports) {
  (void)exports;
  (void)vendor;
  if (EGL_VENDOR_ABI_GET_MAJOR_VERSION(version) != EGL_VENDOR_ABI_MAJOR_VERSION) return EGL_FALSE;
  imports->getPlatformDisplay = get_platform_display;
  imports->getSupportsAPI = supports_api;
  imports->getVendorString = vendor_string;
  imports->getProcAddress = proc_address;
  imports->getDispatchAddress = dispatch_address;
  imports->setDispatchIndex = set_dispatch_index;
  return EGL_TRUE;
}
