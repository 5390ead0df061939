// The one object a page window publishes to its page over the web channel. Each document of the
// main frame attaches with a token of its own; every invocation of window.zavoDesktop arrives at
// invoke() with that token, and its reply leaves through replied() addressed to it. Downloads,
// clipboard writes and the page's theme arrive the same way and are granted on the same trust
// rule as the commands.
#pragma once

#include <QObject>
#include <QString>

#include "zavo/app/commands.h"
#include "zavo/app/shell.h"

namespace zavo::app {

class PageWindow;

class DesktopBridge : public QObject {
  Q_OBJECT

 public:
  DesktopBridge(PageWindow& window, const ShellConfiguration& config, CommandDispatcher dispatcher,
                const CommandContext& context, QObject* parent = nullptr);

 public slots:
  // A new document of the main frame: from now on it is the window's page, and a call or reply
  // of any earlier page is no longer answered.
  void attach(const QString& page);
  // `args` is the JSON text of the arguments; `bytes` marks a raw bytes payload instead.
  // `documentUrl` is the address the calling document was loaded from; `framed` says that the
  // document holds, or has held, a frame whose scripts could have made the call.
  void invoke(const QString& page, int id, const QString& command, const QString& args, bool bytes,
              const QString& documentUrl, bool framed);
  // Saves `url` in the Downloads folder under `name` (the server's name when empty); the reply
  // comes once the file is complete (its path) or has failed (the reason). Id 0 wants no reply.
  void download(const QString& page, int id, const QString& url, const QString& name,
                const QString& documentUrl, bool framed);
  // Puts `text` on the system clipboard.
  void copyText(const QString& page, int id, const QString& text, const QString& documentUrl,
                bool framed);
  // The page shows itself in `theme` ("light" or "dark"): the window's own parts follow.
  void setTheme(const QString& page, int id, const QString& theme, const QString& documentUrl,
                bool framed);

 signals:
  // `value` is the JSON text of the reply or of the error.
  void replied(const QString& page, int id, bool ok, const QString& value);

 private:
  Caller caller(const QString& page, const std::string& document_url, bool framed,
                const std::string& page_url) const;
  void reply(const QString& page, int id, bool ok, const Json& value);

  PageWindow& m_window;
  const ShellConfiguration& m_config;
  CommandDispatcher m_dispatcher;
  const CommandContext& m_context;
  QString m_page;
};

}  // namespace zavo::app
