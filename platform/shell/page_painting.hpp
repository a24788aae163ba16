#pragma once
// How the web engine paints pages: on the GPU through the desktop's OpenGL,
// or on the CPU. Chosen once at start, before the first web view exists (the
// engine's processes read it when they start), from the GL renderer the
// desktop offers:
//
//   const auto renderer = zorvik::shell::desktop_gl_renderer();  // after gtk_init
//   zorvik::shell::apply_page_painting(zorvik::shell::painting_for_renderer(renderer));
//   ...
//   zorvik::shell::paint_web_view(settings);  // each web view's settings, before the view
//
// A software OpenGL (Mesa's llvmpipe, softpipe or swrast: virtual machines,
// remote desktops, a virtual display, machines without a working driver)
// only imitates a GPU on the same CPU, and every engine thread that draws
// through it crashes inside it now and then, taking the page's web process
// down: the GPU painting threads, and the compositor thread that puts each
// frame's layers together. There the page's processes use no OpenGL at all:
// tiles are painted on the CPU and the view composites nothing through GL.
// Where a real driver serves, nothing changes.

#include <optional>
#include <string>
#include <string_view>

#include <webkit2/webkit2.h>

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

// Tells the engine's processes started from now on, and keeps the road for
// the web views made from now on. CPU painting sets the engine's
// WEBKIT_SKIA_ENABLE_CPU_RENDERING, unless the environment already names a
// choice for it, which then stands ("0" keeps the GPU road, views
// included); GPU painting changes nothing. Call before any thread that reads
// the environment starts.
void apply_page_painting(PagePainting painting);

// The road the web views take: the one kept by the last apply_page_painting
// (GPU when none was applied, the engine's own default).
PagePainting chosen_page_painting() noexcept;

// Readies a new web view's settings for the chosen road: on the CPU road the
// view composites without OpenGL (hardware acceleration never), so its web
// process starts neither a compositor thread nor the software GL's
// rasterizers; on the GPU road the engine's default stands. Main thread,
// before the view is made with these settings.
void paint_web_view(WebKitSettings* settings) noexcept;

}  // namespace zorvik::shell
