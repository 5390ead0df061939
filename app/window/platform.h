// What differs between macOS and Linux in the shell: where the resources are, the About panel,
// hiding and showing applications, the shortcuts of the roles without a portable key, and how
// the window's own parts take the page's theme.
// One implementation per platform: platform_linux.cpp, platform_macos.mm.
#pragma once

#include <QKeySequence>
#include <QString>
#include <filesystem>
#include <optional>

#include "zavo/app/app_menu.h"

class QWidget;

namespace zavo::app::platform {

// The application's resource directory: the bundle's Resources folder on macOS; on Linux the
// installed data folder next to the executable (../share/zavo-rader), else the source tree of a
// development build. Absent when none exists.
std::optional<std::filesystem::path> resource_dir();

// The platform's About panel, naming the application and its version.
void show_about_panel(QWidget* window, const QString& name, const QString& version);

void hide_application(QWidget* window);
void hide_other_applications(QWidget* window);
void show_all_applications(QWidget* window);

// Shortcut of a role that has no portable standard key (Hide, Hide Others, Minimize); empty
// where the platform has none.
QKeySequence role_shortcut(StandardRole role);

// The application's own parts (menu bar, download strip, its dialogs) in the dark or the light
// theme, as the page shows itself.
void apply_theme(bool dark);

}  // namespace zavo::app::platform
