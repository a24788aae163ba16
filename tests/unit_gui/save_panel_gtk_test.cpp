// The GTK save panel's end: a panel may be dropped on any thread, and its
// widgets then go on the main thread, by a job on the main queue. Should that
// queue refuse the job, the widgets stay; GTK is never touched elsewhere.
// Runs under a virtual display of its own (see tests/CMakeLists.txt).

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <functional>
#include <memory>
#include <new>
#include <set>
#include <thread>

#include <gtk/gtk.h>

#include "platform/main_queue.hpp"
#include "platform/save_panel_gtk.hpp"

namespace zorvik::platform {
namespace {

using namespace std::chrono_literals;

// A main queue that can take no job, as when memory runs out.
class RefusingQueue final : public MainQueue {
 public:
  void post(std::function<void()>) override { throw std::bad_alloc(); }
  void post_after(std::chrono::milliseconds, std::function<void()>) override { throw std::bad_alloc(); }
  bool is_main_thread() const noexcept override { return std::this_thread::get_id() == main_; }

 private:
  std::thread::id main_ = std::this_thread::get_id();
};

// Where the chooser's window was destroyed, if it was.
struct Destroyed {
  std::thread::id main = std::this_thread::get_id();
  std::atomic<int> on_main{0};
  std::atomic<int> elsewhere{0};
};

void on_destroy(GtkWidget*, gpointer data) {
  auto* seen = static_cast<Destroyed*>(data);
  (std::this_thread::get_id() == seen->main ? seen->on_main : seen->elsewhere).fetch_add(1);
}

std::set<GtkWindow*> toplevels() {
  std::set<GtkWindow*> windows;
  GList* list = gtk_window_list_toplevels();
  for (GList* at = list; at != nullptr; at = at->next) windows.insert(GTK_WINDOW(at->data));
  g_list_free(list);
  return windows;
}

void iterate() {
  while (g_main_context_iteration(nullptr, FALSE)) {
  }
}

class SavePanelGtk : public ::testing::Test {
 protected:
  static void SetUpTestSuite() { ASSERT_TRUE(gtk_init_check(nullptr, nullptr)) << "no display"; }

  // A shown panel made by `panels`, with its chooser's window watched.
  std::shared_ptr<SavePanel> shown(SavePanelFactory& panels, Destroyed& destroyed) {
    const auto before = toplevels();
    auto panel = panels.make("notes.txt");
    if (!panel) return nullptr;
    EXPECT_TRUE(panel->begin([](SavePanelAnswer) {}));
    iterate();
    int watched = 0;
    for (GtkWindow* window : toplevels()) {
      // The chooser's own window; its menus and pop-ups are windows too.
      if (before.contains(window) || !GTK_IS_FILE_CHOOSER_DIALOG(window)) continue;
      g_signal_connect(window, "destroy", G_CALLBACK(on_destroy), &destroyed);
      ++watched;
    }
    EXPECT_EQ(watched, 1) << "the chooser's window";
    return panel;
  }

  static void drop_on_a_worker(std::shared_ptr<SavePanel> panel) {
    std::thread([panel = std::move(panel)]() mutable { panel.reset(); }).join();
  }
};

TEST_F(SavePanelGtk, DroppedOnAWorkerThreadItsWindowGoesOnTheMainThread) {
  GlibMainQueue main;
  GtkSavePanels panels(main);
  Destroyed destroyed;
  auto panel = shown(panels, destroyed);
  ASSERT_TRUE(panel);
  drop_on_a_worker(std::move(panel));
  EXPECT_EQ(destroyed.on_main.load() + destroyed.elsewhere.load(), 0) << "not in place";
  // Polled: ends as soon as the main loop ran the job, however busy the machine.
  const auto deadline = std::chrono::steady_clock::now() + 60s;
  while (destroyed.on_main.load() == 0 && std::chrono::steady_clock::now() < deadline) {
    iterate();
    std::this_thread::sleep_for(1ms);
  }
  EXPECT_EQ(destroyed.on_main.load(), 1);
  EXPECT_EQ(destroyed.elsewhere.load(), 0);
}

TEST_F(SavePanelGtk, WhenTheMainQueueRefusesTheJobTheWindowStaysRatherThanGoOffTheMainThread) {
  RefusingQueue main;
  GtkSavePanels panels(main);
  // Kept for the process's life: the window stays, so its watch must too.
  static Destroyed destroyed;
  auto panel = shown(panels, destroyed);
  ASSERT_TRUE(panel);
  drop_on_a_worker(std::move(panel));
  iterate();
  EXPECT_EQ(destroyed.elsewhere.load(), 0);
  EXPECT_EQ(destroyed.on_main.load(), 0);
}

}  // namespace
}  // namespace zorvik::platform
