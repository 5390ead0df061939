// The main window: the web view on the local proxy's address, its developer tools, and the
// desktop bridge injected into its page's main frame.
#pragma once

#include <QMainWindow>
#include <QPointer>
#include <string>

#include "zavo/app/commands.h"
#include "zavo/app/shell.h"

class QWebChannel;
class QWebEngineProfile;
class QWebEngineView;

namespace zavo::app {

class DesktopBridge;

class MainWindow : public QMainWindow, public WebviewWindow {
  Q_OBJECT

 public:
  MainWindow(const ShellConfiguration& config, CommandDispatcher dispatcher,
             const CommandContext& context, QWebEngineProfile* profile);
  ~MainWindow() override;

  QWebEngineView* view() const { return m_view; }
  std::string page_url() const;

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
  void createView(QWebEngineProfile* profile, const QString& url);
  void installDesktopBridge(const ShellConfiguration& config, CommandDispatcher dispatcher,
                            const CommandContext& context);

  QWebEngineView* m_view = nullptr;
  QPointer<QWebEngineView> m_devtools;
  QWebChannel* m_channel = nullptr;
  DesktopBridge* m_bridge = nullptr;
};

}  // namespace zavo::app
