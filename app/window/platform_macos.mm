// macOS: the bundle's Resources folder, AppKit's standard About panel, application hiding and the
// application's appearance.
#import <AppKit/AppKit.h>
#import <Foundation/Foundation.h>

#include <QWidget>

#include "platform.h"

namespace zavo::app::platform {

std::optional<std::filesystem::path> resource_dir() {
  NSString* path = [[NSBundle mainBundle] resourcePath];
  if (path == nil) return std::nullopt;
  return std::filesystem::path([path fileSystemRepresentation]);
}

void show_about_panel(QWidget*, const QString& name, const QString& version) {
  [NSApp orderFrontStandardAboutPanelWithOptions:@{
    NSAboutPanelOptionApplicationName : name.toNSString(),
    NSAboutPanelOptionApplicationVersion : version.toNSString()
  }];
}

void hide_application(QWidget*) {
  [NSApp hide:nil];
}

void hide_other_applications(QWidget*) {
  [NSApp hideOtherApplications:nil];
}

void show_all_applications(QWidget*) {
  [NSApp unhideAllApplications:nil];
}

QKeySequence role_shortcut(StandardRole role) {
  // Qt's "Ctrl" is the Command key on macOS, its "Alt" the Option key.
  switch (role) {
    case StandardRole::hide:
      return QKeySequence(QStringLiteral("Ctrl+H"));
    case StandardRole::hide_others:
      return QKeySequence(QStringLiteral("Ctrl+Alt+H"));
    case StandardRole::minimize:
      return QKeySequence(QStringLiteral("Ctrl+M"));
    default:
      return {};
  }
}

// The menu bar is the system's; the application's appearance reaches it and the window's own
// controls alike.
void apply_theme(bool dark) {
  NSApp.appearance = [NSAppearance
      appearanceNamed:dark ? NSAppearanceNameDarkAqua : NSAppearanceNameAqua];
}

}  // namespace zavo::app::platform
