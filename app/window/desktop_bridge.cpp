#include "desktop_bridge.h"

#include <QPointer>

#include "main_window.h"

namespace zavo::app {

DesktopBridge::DesktopBridge(MainWindow& window, const ShellConfiguration& config,
                             CommandDispatcher dispatcher, const CommandContext& context,
                             std::function<bool()> own_server, QObject* parent)
    : QObject(parent),
      m_window(window),
      m_config(config),
      m_dispatcher(dispatcher),
      m_context(context),
      m_own_server(std::move(own_server)) {}

void DesktopBridge::attach(const QString& page) {
  m_page = page;
}

void DesktopBridge::invoke(const QString& page, int id, const QString& command, const QString& args,
                           bool bytes, const QString& documentUrl, bool framed) {
  InvokeArgs decoded = BytesPayload{};
  if (!bytes) decoded = Json::parse(args.toStdString(), nullptr, /*allow_exceptions=*/false);
  if (!bytes && std::get<Json>(decoded).is_discarded()) decoded = Json(nullptr);

  QPointer<DesktopBridge> self(this);
  Invocation invocation{command.toStdString(), std::move(decoded), &m_context,
                        ReplyChannel([self, page, id](Reply reply) {
                          // A reply for a page the window has left has no one to go to.
                          if (!self || self->m_page != page) return;
                          emit self->replied(page, id, reply.ok,
                                             QString::fromStdString(reply.value.dump()));
                        })};
  const std::string page_url = m_window.page_url();
  const std::string document_url = documentUrl.toStdString();
  const std::string label(m_config.main_window.label);
  Caller caller{label, label, page_url, document_url};
  caller.main_document = !page.isEmpty() && page == m_page && !framed;
  caller.own_server = m_own_server && m_own_server();
  route_invocation(invocation, caller, m_window, m_config, m_dispatcher);
}

}  // namespace zavo::app
