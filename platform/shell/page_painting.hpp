#pragma once
// How the web engine paints pages: on the GPU through the desktop's OpenGL,
// or on the CPU. Chosen once at start, before the first web view exists (the
// engine's processes read it when they start), from the GL renderer the
// desktop offers:
//
//   const auto renderer = zorvik::shell::desktop_gl_renderer();  // after gtk_init
//   zorvik::shell::apply_page_painting(zorvik::shell::painting_for_renderer(renderer));
//
// A software OpenGL (Mesa's llvmpipe, softpipe or swrast: virtual machines,
// remote desktops, a virtual display, machines without a working driver)
// only imitates a GPU on the same CPU, and the engine's GPU painting threads
// crash inside it now and then, taking the page's web process down. There
// the page is painted on the CPU; where a real driver serves, nothing
// changes.

#include <optional>
#include <string>
#include <string_view>

namespace zorvik::shell {

enum class PagePainting { Gpu, Cpu };

// The road for the renderer the desktop's GL names (Mesa's driver name or
// its GL_RENDERER string), or for none when no GL could be opened at all.
PagePainting painting_for_renderer(const std::optional<std::string>& renderer) noexcept;

// The renderer of the desktop's EGL (GDK's own display, X11 or Wayland): the
// name Mesa gives its driver when Mesa serves it, else the GL_RENDERER of an
// OpenGL ES context; nothing when EGL or a context cannot be had.
// Main thread, after GTK found its display. Leaves no context, thread or
// display of its own behind.
std::optional<std::string> desktop_gl_renderer();

// Tells the engine's processes started from now on. CPU painting sets the
// engine's WEBKIT_SKIA_ENABLE_CPU_RENDERING, unless the environment already
// names a choice for it, which then stands; GPU painting changes nothing.
// Call before any thread that reads the environment starts.
void apply_page_painting(PagePainting painting);

}  // namespace zorvik::shell
