// A page window: the web view on an address of the local proxy, its developer tools, the desktop
// bridge injected into its page's main frame, and what the window does for the page as a browser
// would: downloads (shown at its foot), links that open new windows, full screen, the questions
// of confirm(), and a right-click menu of the entries it carries out.
#pragma once

#include <QMainWindow>
#include <QPointer>
#include <QUrl>
#include <functional>
#include <string>

#include "zavo/app/commands.h"
#include "zavo/app/shell.h"

class QAction;
class QLabel;
class QWebChannel;
class QWebEngineFullScreenRequest;
class QWebEngineNewWindowRequest;
class QWebEngineProfile;
class QWebEngineView;

namespace zavo::app {

class DesktopBridge;
class DownloadBar;
class Downloads;

// What a page window takes from the shell.
struct PageServices {
  // This process's own proxy serves the page's address, and served it when the page was first
  // loaded.
  std::function<bool()> own_server;
  Downloads* downloads = nullptr;
  // Another app window on one of our UI pages.
  std::function<void(const QUrl&)> open_window;
  // The system browser on an external link.
  std::function<void(const QUrl&)> open_external;
  // The window has closed.
  std::function<void()> closed;
};

class PageWindow : public QMainWindow, public WebviewWindow {
  Q_OBJECT

 public:
  // The page is not loaded yet: load_page() does that (for the first window, once the local proxy
  // has had its chance to listen).
  PageWindow(const ShellConfiguration& config, CommandDispatcher dispatcher,
             const CommandContext& context, QWebEngineProfile* profile, PageServices services,
             const QUrl& url);
  ~PageWindow() override;

  QWebEngineView* view() const { return m_view; }
  const PageServices& services() const { return m_services; }
  DownloadBar* download_bar() const { return m_downloads; }
  std::string page_url() const;
  void load_page();
  // A plain line above the page, for a page that does not come from this application.
  void show_notice(const QString& text);

  // WebviewWindow
  std::string title() const override;
  std::pair<int, int> inner_size() const override;
  std::pair<int, int> outer_position() const override;
  Result<void> eval(std::string_view script) override;
  bool devtools_open() const override;
  void open_devtools() override;
  void close_devtools() override;
  void move_to(int x, int y) override;
  void close_window() override;

 protected:
  void closeEvent(QCloseEvent* event) override;

 private:
  void createView(QWebEngineProfile* profile);
  void installDesktopBridge(const ShellConfiguration& config, CommandDispatcher dispatcher,
                            const CommandContext& context);
  void handleNewWindow(QWebEngineNewWindowRequest& request);
  void handleFullScreen(QWebEngineFullScreenRequest request);
  void handleContextMenu(const QPoint& position);

  QUrl m_url;
  PageServices m_services;
  QLabel* m_notice = nullptr;
  QWebEngineView* m_view = nullptr;
  DownloadBar* m_downloads = nullptr;
  QAction* m_leave_full_screen = nullptr;
  bool m_was_maximized = false;
  QPointer<QWebEngineView> m_devtools;
  QWebChannel* m_channel = nullptr;
  DesktopBridge* m_bridge = nullptr;
};

}  // namespace zavo::app
