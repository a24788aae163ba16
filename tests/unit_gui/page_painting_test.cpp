// How pages paint: on the CPU under a software OpenGL (or none), on the GPU
// with any hardware driver, and what the engine's processes are told.

#include <gtest/gtest.h>

#include <dirent.h>
#include <glib.h>
#include <gtk/gtk.h>

#include <optional>
#include <string>

#include "platform/gobject_ptr.hpp"
#include "platform/shell/page_painting.hpp"

namespace zorvik::shell {
namespace {

constexpr const char* kVariable = "WEBKIT_SKIA_ENABLE_CPU_RENDERING";

TEST(PagePainting, SoftwareRenderersPaintOnTheCpuHardwareOnesOnTheGpu) {
  struct Case {
    std::optional<std::string> renderer;
    PagePainting painting;
  };
  const Case cases[] = {
      // Mesa's and Google's software renderers, by Mesa's driver name or GL_RENDERER.
      {"swrast", PagePainting::Cpu},
      {"kms_swrast", PagePainting::Cpu},
      {"llvmpipe (LLVM 15.0.6, 256 bits)", PagePainting::Cpu},
      {"LLVMPIPE (LLVM 19.1.7, 128 bits)", PagePainting::Cpu},
      {"softpipe", PagePainting::Cpu},
      {"Software Rasterizer", PagePainting::Cpu},
      {"Mesa X11 swrast", PagePainting::Cpu},
      {"ANGLE (Google, Vulkan 1.3.0 (SwiftShader Device (Subzero)), SwiftShader driver)", PagePainting::Cpu},
      // No GL at all: the engine could not use a GPU either.
      {std::nullopt, PagePainting::Cpu},
      {"", PagePainting::Cpu},
      // Hardware drivers keep the engine's GPU painting, as before.
      {"iris", PagePainting::Gpu},
      {"radeonsi", PagePainting::Gpu},
      {"nouveau", PagePainting::Gpu},
      {"virtio_gpu", PagePainting::Gpu},
      {"Mesa Intel(R) UHD Graphics 620 (KBL GT2)", PagePainting::Gpu},
      {"AMD Radeon RX 6600 (navi23, LLVM 15.0.6, DRM 3.49, 6.1.0-18-amd64)", PagePainting::Gpu},
      {"NVIDIA GeForce GTX 1060 6GB/PCIe/SSE2", PagePainting::Gpu},
      {"NV126", PagePainting::Gpu},                         // nouveau
      {"virgl (Intel(R) Iris(R) Xe Graphics)", PagePainting::Gpu},  // a VM on its host's GPU
      {"SVGA3D; build: RELEASE; LLVM;", PagePainting::Gpu},         // VMware's host GPU
      {"Mali-G610 (Panfrost)", PagePainting::Gpu},
      {"V3D 4.2", PagePainting::Gpu},                       // Raspberry Pi
  };
  for (const auto& c : cases) {
    EXPECT_EQ(painting_for_renderer(c.renderer), c.painting) << c.renderer.value_or("(no GL)");
  }
}

WebKitHardwareAccelerationPolicy policy_of_a_new_view() {
  const auto settings = platform::GObjectPtr<WebKitSettings>::adopt(webkit_settings_new());
  paint_web_view(settings.get());
  return webkit_settings_get_hardware_acceleration_policy(settings.get());
}

TEST(PagePainting, TheCpuRoadTellsTheEngineAndTheViewsTheGpuRoadLeavesBothAsTheyWere) {
  const auto engine_default = [] {
    const auto settings = platform::GObjectPtr<WebKitSettings>::adopt(webkit_settings_new());
    return webkit_settings_get_hardware_acceleration_policy(settings.get());
  }();
  ASSERT_NE(engine_default, WEBKIT_HARDWARE_ACCELERATION_POLICY_NEVER);

  g_unsetenv(kVariable);
  apply_page_painting(PagePainting::Gpu);
  EXPECT_EQ(g_getenv(kVariable), nullptr);
  EXPECT_EQ(chosen_page_painting(), PagePainting::Gpu);
  EXPECT_EQ(policy_of_a_new_view(), engine_default);

  // On the CPU road no web process draws through GL: tiles on the CPU, and
  // views composited without it.
  apply_page_painting(PagePainting::Cpu);
  ASSERT_NE(g_getenv(kVariable), nullptr);
  EXPECT_STREQ(g_getenv(kVariable), "1");
  EXPECT_EQ(chosen_page_painting(), PagePainting::Cpu);
  EXPECT_EQ(policy_of_a_new_view(), WEBKIT_HARDWARE_ACCELERATION_POLICY_NEVER);

  // A choice already in the environment stands, whichever way it goes, and
  // "0" keeps the views on the GPU road with the engine's painting.
  g_setenv(kVariable, "0", TRUE);
  apply_page_painting(PagePainting::Cpu);
  EXPECT_STREQ(g_getenv(kVariable), "0");
  EXPECT_EQ(chosen_page_painting(), PagePainting::Gpu);
  EXPECT_EQ(policy_of_a_new_view(), engine_default);

  // On a real driver the views keep the engine's default whatever it is told.
  g_setenv(kVariable, "1", TRUE);
  apply_page_painting(PagePainting::Gpu);
  EXPECT_STREQ(g_getenv(kVariable), "1");
  EXPECT_EQ(policy_of_a_new_view(), engine_default);
  g_unsetenv(kVariable);
}

int thread_count() {
  int count = 0;
  if (DIR* tasks = opendir("/proc/self/task")) {
    while (const dirent* entry = readdir(tasks)) count += entry->d_name[0] != '.';
    closedir(tasks);
  }
  return count;
}

// Run under a virtual display, whose GL is Mesa's software one.
TEST(PagePainting, TheVirtualDisplaysGlIsFoundSoftwareAndLeavesNoThreadBehind) {
  ASSERT_TRUE(gtk_init_check(nullptr, nullptr)) << "needs a display";
  const int before = thread_count();
  const auto renderer = desktop_gl_renderer();
  ASSERT_TRUE(renderer.has_value());
  EXPECT_EQ(painting_for_renderer(renderer), PagePainting::Cpu) << *renderer;
  // The rasterizer threads of the driver end with the context, before the
  // environment is written.
  EXPECT_EQ(thread_count(), before);
  // Asked again (the display was given back whole), the same answer.
  EXPECT_EQ(desktop_gl_renderer(), renderer);
}

}  // namespace
}  // namespace zorvik::shell
