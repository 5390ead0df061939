// The main window: the web view on the local proxy's address, its developer tools, and the
// desktop bridge injected into its page's main frame.
#pragma once

#include <QMainWindow>
#include <QPointer>
#include <functional>
#include <string>

#include "zavo/app/commands.h"
#include "zavo/app/shell.h"

class QLabel;
class QWebChannel;
class QWebEngineProfile;
class QWebEngineView;

namespace zavo::app {

class DesktopBridge;

class MainWindow : public QMainWindow, public WebviewWindow {
  Q_OBJECT

 public:
  // The page is not loaded yet: load_page() does that once the local proxy has had its chance
  // to listen. `own_server` tells whether this process's own proxy serves the page's address.
  MainWindow(const ShellConfiguration& config, CommandDispatcher dispatcher,
             const CommandContext& context, QWebEngineProfile* profile,
             std::function<bool()> own_server);
  ~MainWindow() override;

  QWebEngineView* view() const { return m_view; }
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
                            const CommandContext& context, std::function<bool()> own_server);

  QString m_url;
  QLabel* m_notice = nullptr;
  QWebEngineView* m_view = nullptr;
  QPointer<QWebEngineView> m_devtools;
  QWebChannel* m_channel = nullptr;
  DesktopBridge* m_bridge = nullptr;
};

}  // namespace zavo::app
