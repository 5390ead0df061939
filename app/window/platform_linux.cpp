// Linux renderings of the platform roles. X11 and Wayland give an application no way to hide
// other applications, so the application roles act on our own windows as closely as they can.
#include <unistd.h>
#include <QApplication>
#include <QMessageBox>
#include <QWidget>

#include "platform.h"

namespace zavo::app::platform {
namespace {

std::filesystem::path executable_dir() {
  std::error_code ec;
  auto exe = std::filesystem::read_symlink("/proc/self/exe", ec);
  return ec ? std::filesystem::path() : exe.parent_path();
}

}  // namespace

std::optional<std::filesystem::path> resource_dir() {
  std::error_code ec;
  auto installed = executable_dir() / ".." / "share" / "zavo-rader";
  if (std::filesystem::is_directory(installed, ec)) return installed.lexically_normal();
#ifdef ZAVO_DEVELOPMENT_RESOURCE_DIR
  std::filesystem::path development(ZAVO_DEVELOPMENT_RESOURCE_DIR);
  if (std::filesystem::is_directory(development, ec)) return development;
#endif
  return std::nullopt;
}

void show_about_panel(QWidget* main_window, const QString& name) {
  QMessageBox::about(main_window, QStringLiteral("About ") + name, name);
}

// Hide: the application's windows leave the screen (minimised), as far as X11 allows.
void hide_application(QWidget*) {
  for (QWidget* w : QApplication::topLevelWidgets()) {
    if (w->isVisible()) w->showMinimized();
  }
}

// Hide Others: our window comes to the front, standing before every other application's windows.
void hide_other_applications(QWidget* main_window) {
  if (!main_window) return;
  if (main_window->isMinimized()) main_window->showNormal();
  main_window->raise();
  main_window->activateWindow();
}

// Show All: every window of the application is restored and shown again.
void show_all_applications(QWidget* main_window) {
  for (QWidget* w : QApplication::topLevelWidgets()) {
    if (w->isMinimized()) w->showNormal();
  }
  hide_other_applications(main_window);
}

QKeySequence role_shortcut(StandardRole) {
  return {};
}

}  // namespace zavo::app::platform
