// Linux renderings of the platform roles. X11 and Wayland give an application no way to hide
// other applications, so the application roles act on our own windows as closely as they can.
#include <unistd.h>
#include <QApplication>
#include <QMessageBox>
#include <QWidget>

#include "platform.h"
#include "zavo/install_layout.h"

namespace zavo::app::platform {

std::optional<std::filesystem::path> resource_dir() {
  if (auto installed = installed_data_dir()) return installed;
#ifdef ZAVO_DEVELOPMENT_RESOURCE_DIR
  std::error_code ec;
  std::filesystem::path development(ZAVO_DEVELOPMENT_RESOURCE_DIR);
  if (std::filesystem::is_directory(development, ec)) return development;
#endif
  return std::nullopt;
}

void show_about_panel(QWidget* window, const QString& name) {
  QMessageBox::about(window, QStringLiteral("About ") + name, name);
}

// Hide: the application's windows leave the screen (minimised), as far as X11 allows.
void hide_application(QWidget*) {
  for (QWidget* w : QApplication::topLevelWidgets()) {
    if (w->isVisible()) w->showMinimized();
  }
}

// Hide Others: our window comes to the front, standing before every other application's windows.
void hide_other_applications(QWidget* window) {
  if (!window) return;
  if (window->isMinimized()) window->showNormal();
  window->raise();
  window->activateWindow();
}

// Show All: every window of the application is restored and shown again.
void show_all_applications(QWidget* window) {
  for (QWidget* w : QApplication::topLevelWidgets()) {
    if (w->isMinimized()) w->showNormal();
  }
  hide_other_applications(window);
}

QKeySequence role_shortcut(StandardRole) {
  return {};
}

}  // namespace zavo::app::platform
