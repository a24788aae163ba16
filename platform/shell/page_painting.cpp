#include "platform/shell/page_painting.hpp"

#include <EGL/egl.h>
#include <EGL/eglext.h>
#include <GLES2/gl2.h>
#include <gdk/gdk.h>
#ifdef GDK_WINDOWING_X11
#include <gdk/gdkx.h>
#endif
#ifdef GDK_WINDOWING_WAYLAND
#include <gdk/gdkwayland.h>
#endif
#include <glib.h>

#include <array>
#include <atomic>
#include <cstring>
#include <string_view>

namespace zorvik::shell {
namespace {

// The engine's switch: set (to anything but "0"), its web processes paint
// every tile on the CPU and start no GPU painting thread.
constexpr const char* kCpuRenderingVariable = "WEBKIT_SKIA_ENABLE_CPU_RENDERING";

// The road chosen at start, read by every web view made later (the main
// window's, a sign-in window's), on the main thread or not.
std::atomic<PagePainting> chosen_painting{PagePainting::Gpu};

// Words by which Mesa's and Google's software renderers name themselves, as
// Mesa's driver ("swrast", "kms_swrast") or in GL_RENDERER ("llvmpipe (LLVM
// 15.0.6, 256 bits)", "softpipe", "Software Rasterizer", "SwiftShader
// Device"). Hardware drivers name themselves or their chip ("iris",
// "radeonsi", "Mesa Intel(R) UHD Graphics 620", "NVIDIA GeForce GTX
// 1060/PCIe/SSE2", "virgl" for a VM's host GPU).
constexpr std::array<std::string_view, 5> kSoftwareRenderers = {"llvmpipe", "softpipe", "swrast", "software rasterizer",
                                                                "swiftshader"};

// The desktop's EGL display: GDK's own X11 or Wayland connection, so that the
// driver asked is the one serving this desktop; else EGL's default one.
EGLDisplay desktop_egl_display() {
  GdkDisplay* display = gdk_display_get_default();
#ifdef GDK_WINDOWING_X11
  if (display != nullptr && GDK_IS_X11_DISPLAY(display)) {
    return eglGetPlatformDisplay(EGL_PLATFORM_X11_KHR, gdk_x11_display_get_xdisplay(display), nullptr);
  }
#endif
#ifdef GDK_WINDOWING_WAYLAND
  if (display != nullptr && GDK_IS_WAYLAND_DISPLAY(display)) {
    return eglGetPlatformDisplay(EGL_PLATFORM_WAYLAND_KHR, gdk_wayland_display_get_wl_display(display), nullptr);
  }
#endif
  return eglGetDisplay(EGL_DEFAULT_DISPLAY);
}

bool has_extension(EGLDisplay display, const char* name) {
  const char* extensions = eglQueryString(display, EGL_EXTENSIONS);
  if (extensions == nullptr) return false;
  const std::size_t length = std::strlen(name);
  for (const char* at = std::strstr(extensions, name); at != nullptr; at = std::strstr(at + length, name)) {
    const bool starts = at == extensions || at[-1] == ' ';
    const bool ends = at[length] == '\0' || at[length] == ' ';
    if (starts && ends) return true;
  }
  return false;
}

// One initialised display with a current context, undone in reverse order:
// a software driver's rasterizer threads end with their context, before the
// caller writes the environment.
class EglScope {
 public:
  EglScope() = default;
  EglScope(const EglScope&) = delete;
  EglScope& operator=(const EglScope&) = delete;
  ~EglScope() {
    if (display_ == EGL_NO_DISPLAY) return;
    eglMakeCurrent(display_, EGL_NO_SURFACE, EGL_NO_SURFACE, EGL_NO_CONTEXT);
    if (surface_ != EGL_NO_SURFACE) eglDestroySurface(display_, surface_);
    if (context_ != EGL_NO_CONTEXT) eglDestroyContext(display_, context_);
    eglTerminate(display_);
    eglReleaseThread();
  }

  bool initialize() {
    EGLDisplay display = desktop_egl_display();
    if (display == EGL_NO_DISPLAY || eglInitialize(display, nullptr, nullptr) != EGL_TRUE) return false;
    display_ = display;
    return true;
  }

  // Mesa's name for the driver serving the display ("swrast", "kms_swrast",
  // "iris", "radeonsi", ...), known without a context; null from other EGLs.
  const char* mesa_driver_name() const {
    if (!has_extension(display_, "EGL_MESA_query_driver")) return nullptr;
    const auto driver_name =
        reinterpret_cast<PFNEGLGETDISPLAYDRIVERNAMEPROC>(eglGetProcAddress("eglGetDisplayDriverName"));
    return driver_name != nullptr ? driver_name(display_) : nullptr;
  }

  bool make_current() {
    if (eglBindAPI(EGL_OPENGL_ES_API) != EGL_TRUE) return false;
    // A context needs no surface where the driver allows it (Mesa does, on
    // every platform); elsewhere a 1x1 off-screen one.
    const bool surfaceless = has_extension(display_, "EGL_KHR_surfaceless_context");
    const EGLint config_attributes[] = {EGL_RENDERABLE_TYPE, EGL_OPENGL_ES2_BIT, EGL_SURFACE_TYPE,
                                        surfaceless ? 0 : EGL_PBUFFER_BIT, EGL_NONE};
    EGLConfig config = nullptr;
    EGLint count = 0;
    if (eglChooseConfig(display_, config_attributes, &config, 1, &count) != EGL_TRUE || count < 1) return false;
    const EGLint context_attributes[] = {EGL_CONTEXT_CLIENT_VERSION, 2, EGL_NONE};
    context_ = eglCreateContext(display_, config, EGL_NO_CONTEXT, context_attributes);
    if (context_ == EGL_NO_CONTEXT) return false;
    if (!surfaceless) {
      const EGLint surface_attributes[] = {EGL_WIDTH, 1, EGL_HEIGHT, 1, EGL_NONE};
      surface_ = eglCreatePbufferSurface(display_, config, surface_attributes);
      if (surface_ == EGL_NO_SURFACE) return false;
    }
    return eglMakeCurrent(display_, surface_, surface_, context_) == EGL_TRUE;
  }

 private:
  EGLDisplay display_ = EGL_NO_DISPLAY;
  EGLContext context_ = EGL_NO_CONTEXT;
  EGLSurface surface_ = EGL_NO_SURFACE;
};

}  // namespace

PagePainting painting_for_renderer(const std::optional<std::string>& renderer) noexcept {
  // Without any GL the engine cannot paint on a GPU either.
  if (!renderer || renderer->empty()) return PagePainting::Cpu;
  const std::string_view name(*renderer);
  for (const auto word : kSoftwareRenderers) {
    for (std::size_t at = 0; at + word.size() <= name.size(); ++at) {
      if (g_ascii_strncasecmp(name.data() + at, word.data(), word.size()) == 0) return PagePainting::Cpu;
    }
  }
  return PagePainting::Gpu;
}

std::optional<std::string> desktop_gl_renderer() {
  EglScope egl;
  if (!egl.initialize()) return std::nullopt;
  // A context would start a software driver's shader compiler and rasterizer
  // threads for one question: Mesa answers it without (about 7 ms rather
  // than 20 to 450 ms at start).
  if (const char* driver = egl.mesa_driver_name(); driver != nullptr && *driver != '\0') return std::string(driver);
  if (!egl.make_current()) return std::nullopt;
  const auto* renderer = reinterpret_cast<const char*>(glGetString(GL_RENDERER));
  if (renderer == nullptr) return std::nullopt;
  return std::string(renderer);
}

void apply_page_painting(PagePainting painting) {
  if (painting == PagePainting::Cpu) g_setenv(kCpuRenderingVariable, "1", FALSE);
  // On a software GL a choice already in the environment decides for the
  // views too: "0" keeps the engine's GPU painting, which needs the view's GL
  // compositing. On a real driver the views keep the engine's default.
  const char* named = g_getenv(kCpuRenderingVariable);
  const bool gpu_named = named != nullptr && std::strcmp(named, "0") == 0;
  chosen_painting.store(painting == PagePainting::Cpu && !gpu_named ? PagePainting::Cpu : PagePainting::Gpu);
}

PagePainting chosen_page_painting() noexcept { return chosen_painting.load(); }

void paint_web_view(WebKitSettings* settings) noexcept {
  if (settings == nullptr || chosen_painting.load() != PagePainting::Cpu) return;
  webkit_settings_set_hardware_acceleration_policy(settings, WEBKIT_HARDWARE_ACCELERATION_POLICY_NEVER);
}

}  // namespace zorvik::shell
