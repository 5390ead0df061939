// The one object the main window publishes to its page over the web channel. Each document of the
// main frame attaches with a token of its own; every invocation of window.zavoDesktop arrives at
// invoke() with that token, and its reply leaves through replied() addressed to it.
#pragma once

#include <QObject>
#include <QString>
#include <functional>

#include "zavo/app/commands.h"
#include "zavo/app/shell.h"

namespace zavo::app {

class MainWindow;

class DesktopBridge : public QObject {
  Q_OBJECT

 public:
  // `own_server` tells whether this process's own local proxy serves the page's address.
  DesktopBridge(MainWindow& window, const ShellConfiguration& config, CommandDispatcher dispatcher,
                const CommandContext& context, std::function<bool()> own_server,
                QObject* parent = nullptr);

 public slots:
  // A new document of the main frame: from now on it is the window's page, and a call or reply
  // of any earlier page is no longer answered.
  void attach(const QString& page);
  // `args` is the JSON text of the arguments; `bytes` marks a raw bytes payload instead.
  // `documentUrl` is the address the calling document was loaded from; `framed` says that the
  // document holds, or has held, a frame whose scripts could have made the call.
  void invoke(const QString& page, int id, const QString& command, const QString& args, bool bytes,
              const QString& documentUrl, bool framed);

 signals:
  // `value` is the JSON text of the reply or of the error.
  void replied(const QString& page, int id, bool ok, const QString& value);

 private:
  MainWindow& m_window;
  const ShellConfiguration& m_config;
  CommandDispatcher m_dispatcher;
  const CommandContext& m_context;
  std::function<bool()> m_own_server;
  QString m_page;
};

}  // namespace zavo::app
