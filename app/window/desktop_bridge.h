// The one object the main window publishes to its page over the web channel: every invocation of
// window.zavoDesktop arrives at invoke(), and its reply leaves through replied().
#pragma once

#include <QObject>
#include <QString>

#include "zavo/app/commands.h"
#include "zavo/app/shell.h"

namespace zavo::app {

class MainWindow;

class DesktopBridge : public QObject {
  Q_OBJECT

 public:
  DesktopBridge(MainWindow& window, const ShellConfiguration& config, CommandDispatcher dispatcher,
                const CommandContext& context, QObject* parent = nullptr);

 public slots:
  // `args` is the JSON text of the arguments; `bytes` marks a raw bytes payload instead.
  void invoke(int id, const QString& command, const QString& args, bool bytes);

 signals:
  // `value` is the JSON text of the reply or of the error.
  void replied(int id, bool ok, const QString& value);

 private:
  MainWindow& m_window;
  const ShellConfiguration& m_config;
  CommandDispatcher m_dispatcher;
  const CommandContext& m_context;
};

}  // namespace zavo::app
