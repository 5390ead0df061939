// Linux renderings of the platform roles. X11 and Wayland give an application no way to hide
// other applications, so the application roles act on our own windows as closely as they can.
#include <unistd.h>
#include <QApplication>
#include <QMessageBox>
#include <QPalette>
#include <QStyle>
#include <QWidget>
#include <utility>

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

// A plain About box; its text can be selected and copied (the version, for a report).
void show_about_panel(QWidget* window, const QString& name, const QString& version) {
  QMessageBox box(window);
  box.setWindowTitle(QStringLiteral("About ") + name);
  box.setText(name + QStringLiteral("\nVersion ") + version);
  box.setIconPixmap(QApplication::windowIcon().pixmap(64, 64));
  box.setTextInteractionFlags(Qt::TextSelectableByMouse | Qt::TextSelectableByKeyboard);
  box.exec();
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

// The style's own palette for light; for dark, the same roles in the page's dark colours.
void apply_theme(bool dark) {
  QPalette palette = QApplication::style()->standardPalette();
  if (dark) {
    const QColor surface(0x18, 0x19, 0x1d), base(0x11, 0x12, 0x15), text(0xe8, 0xea, 0xef);
    const QColor muted(0xa7, 0xad, 0xb8), accent(0xe8, 0xb0, 0x4a);
    const std::pair<QPalette::ColorRole, QColor> colours[] = {
        {QPalette::Window, surface},
        {QPalette::WindowText, text},
        {QPalette::Base, base},
        {QPalette::AlternateBase, surface},
        {QPalette::Text, text},
        {QPalette::Button, QColor(0x20, 0x22, 0x28)},
        {QPalette::ButtonText, text},
        {QPalette::ToolTipBase, surface},
        {QPalette::ToolTipText, text},
        {QPalette::PlaceholderText, muted},
        {QPalette::Highlight, accent},
        {QPalette::HighlightedText, base},
        {QPalette::Link, accent},
        {QPalette::Light, QColor(0x3a, 0x3e, 0x47)},
        {QPalette::Midlight, QColor(0x30, 0x34, 0x3c)},
        {QPalette::Mid, QColor(0x2a, 0x2d, 0x34)},
        {QPalette::Dark, QColor(0x0b, 0x0c, 0x0e)},
        {QPalette::Shadow, Qt::black},
    };
    for (const auto& [role, colour] : colours) palette.setColor(role, colour);
    for (auto role : {QPalette::WindowText, QPalette::Text, QPalette::ButtonText}) {
      palette.setColor(QPalette::Disabled, role, muted);
    }
  }
  QApplication::setPalette(palette);
}

}  // namespace zavo::app::platform
