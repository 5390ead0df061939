#include "desktop_bridge.h"

#include "main_window.h"

namespace zavo::app {

DesktopBridge::DesktopBridge(MainWindow& window, const ShellConfiguration& config,
                             CommandDispatcher dispatcher, const CommandContext& context,
                             QObject* parent)
    : QObject(parent),
      m_window(window),
      m_config(config),
      m_dispatcher(dispatcher),
      m_context(context) {}

void DesktopBridge::invoke(int id, const QString& command, const QString& args, bool bytes) {
  InvokeArgs decoded = BytesPayload{};
  if (!bytes) decoded = Json::parse(args.toStdString(), nullptr, /*allow_exceptions=*/false);
  if (!bytes && std::get<Json>(decoded).is_discarded()) decoded = Json(nullptr);

  Invocation invocation{command.toStdString(), std::move(decoded), &m_context,
                        ReplyChannel([this, id](Reply reply) {
                          emit replied(id, reply.ok, QString::fromStdString(reply.value.dump()));
                        })};
  // The permission check reads the main frame's address at the moment of the call.
  const std::string url = m_window.page_url();
  const std::string label(m_config.main_window.label);
  route_invocation(invocation, Caller{label, label, url}, m_window, m_config, m_dispatcher);
}

}  // namespace zavo::app
