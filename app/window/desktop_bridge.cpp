/*
 * Turns calls arriving from the page into routed commands or window actions and sends their
 * answers back as replied() signals. Each call names the page token it came from, and caller()
 * turns that token, the window's current URL, the document URL and the framing flag into a Caller;
 * the token only counts once attach() has made it the current page. Commands go through
 * route_invocation, which checks the permission table. Downloads, clipboard writes and theme
 * changes are checked here with is_own_ui_caller. All answers pass through reply(), which drops
 * any addressed to id 0 or to a page the window has since left.
 */
#include "desktop_bridge.h"

#include <QClipboard>
#include <QGuiApplication>
#include <QPointer>
#include <QUrl>
#include <QWebEngineView>

#include "downloads.h"
#include "page_window.h"
#include "zavo/app/download_rules.h"
#include "platform.h"
#include "zavo/app/page_features.h"

namespace zavo::app {

// The window, configuration and command context are held by reference and must outlive the bridge.
// The dispatcher is stored by value.
DesktopBridge::DesktopBridge(PageWindow& window, const ShellConfiguration& config,
                             CommandDispatcher dispatcher, const CommandContext& context,
                             QObject* parent)
    : QObject(parent),
      m_window(window),
      m_config(config),
      m_dispatcher(dispatcher),
      m_context(context) {}

// Only the latest token is kept, so calls and replies carrying any earlier token fail the
// comparisons in caller() and reply().
void DesktopBridge::attach(const QString& page) {
  m_page = page;
}

// Both labels are the main window's label. main_document needs a non-empty token equal to the
// attached one and an unframed document, so before any attach() no call counts as the main
// document. own_server is false when the window's services provide no such check.
Caller DesktopBridge::caller(const QString& page, const std::string& document_url, bool framed,
                             const std::string& page_url) const {
  const auto& own_server = m_window.services().own_server;
  Caller who{m_config.main_window.label, m_config.main_window.label, page_url, document_url};
  who.main_document = !page.isEmpty() && page == m_page && !framed;
  who.own_server = own_server && own_server();
  return who;
}

void DesktopBridge::reply(const QString& page, int id, bool ok, const Json& value) {
  // A reply for a page the window has left has no one to go to.
  if (id == 0 || m_page != page) return;
  // The value is sent as JSON text, so a string reply arrives quoted and null arrives as "null".
  emit replied(page, id, ok, QString::fromStdString(value.dump()));
}

void DesktopBridge::invoke(const QString& page, int id, const QString& command, const QString& args,
                           bool bytes, const QString& documentUrl, bool framed) {
  InvokeArgs decoded = BytesPayload{};
  // Parsing runs without exceptions. Malformed JSON is marked discarded and then replaced by null
  // below, so the command still runs and sees null arguments instead of the call failing here.
  if (!bytes) decoded = Json::parse(args.toStdString(), nullptr, /*allow_exceptions=*/false);
  if (!bytes && std::get<Json>(decoded).is_discarded()) decoded = Json(nullptr);

  // The reply may come after the bridge is gone, for instance from a dispatcher that answers
  // later. The guarded pointer turns such a reply into nothing.
  QPointer<DesktopBridge> self(this);
  Invocation invocation{command.toStdString(), std::move(decoded), &m_context,
                        ReplyChannel([self, page, id](Reply reply) {
                          if (self) self->reply(page, id, reply.ok, reply.value);
                        })};
  // The window's URL is read at the moment of the call, so a call made during a navigation is
  // judged against wherever the window is now.
  const std::string page_url = m_window.page_url();
  const std::string document_url = documentUrl.toStdString();
  route_invocation(invocation, caller(page, document_url, framed, page_url), m_window, m_config,
                   m_dispatcher);
}

void DesktopBridge::download(const QString& page, int id, const QString& url, const QString& name,
                             const QString& documentUrl, bool framed) {
  const std::string page_url = m_window.page_url();
  const std::string document_url = documentUrl.toStdString();
  const QUrl here = m_window.view()->page()->url();
  // Relative addresses are resolved against the page actually shown, e.g. "files/a.txt" on a page
  // at "/app/" becomes "/app/files/a.txt".
  const QUrl target = here.resolved(QUrl(url));
  // The caller's trust, a valid target, the download rules for the target on this page and the
  // presence of a downloads service all lead to the same refusal when any one fails.
  if (!is_own_ui_caller(caller(page, document_url, framed, page_url)) || !target.isValid() ||
      !downloadable(target.toString(QUrl::FullyEncoded).toStdString(),
                    here.toString(QUrl::FullyEncoded).toStdString()) ||
      !m_window.services().downloads) {
    return reply(page, id, false, "Downloads are only available to Zavo Rader's own page.");
  }
  QPointer<DesktopBridge> self(this);
  // The reply waits until the download service reports the saved path or the failure text, carried
  // through the same guarded pointer as command replies.
  m_window.services().downloads->start(m_window.view()->page(), m_window.download_bar(), target,
                                       name, [self, page, id](bool ok, const QString& value) {
                                         if (self) self->reply(page, id, ok, value.toStdString());
                                       });
}

void DesktopBridge::copyText(const QString& page, int id, const QString& text,
                             const QString& documentUrl, bool framed) {
  const std::string page_url = m_window.page_url();
  if (!is_own_ui_caller(caller(page, documentUrl.toStdString(), framed, page_url))) {
    return reply(page, id, false, "Clipboard access is only available to Zavo Rader's own page.");
  }
  QGuiApplication::clipboard()->setText(text);
  reply(page, id, true, nullptr);
}

void DesktopBridge::setTheme(const QString& page, int id, const QString& theme,
                             const QString& documentUrl, bool framed) {
  const std::string page_url = m_window.page_url();
  if (!is_own_ui_caller(caller(page, documentUrl.toStdString(), framed, page_url))) {
    return reply(page, id, false, "The theme is only taken from Zavo Rader's own page.");
  }
  // Only the exact lowercase words are accepted. "Dark" or an empty string is refused before the
  // platform is touched.
  if (theme != QLatin1String("light") && theme != QLatin1String("dark")) {
    return reply(page, id, false, "The theme is light or dark.");
  }
  platform::apply_theme(theme == QLatin1String("dark"));
  reply(page, id, true, nullptr);
}

}  // namespace zavo::app
