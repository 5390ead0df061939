#include "page_window.h"

#include <QAction>
#include <QApplication>
#include <QCloseEvent>
#include <QFile>
#include <QLabel>
#include <QMenu>
#include <QMenuBar>
#include <QMessageBox>
#include <QUrl>
#include <QVBoxLayout>
#include <QWebChannel>
#include <QWebEngineContextMenuRequest>
#include <QWebEngineFullScreenRequest>
#include <QWebEngineNewWindowRequest>
#include <QWebEnginePage>
#include <QWebEngineProfile>
#include <QWebEngineScript>
#include <QWebEngineScriptCollection>
#include <QWebEngineSettings>
#include <QWebEngineView>

#include "desktop_bridge.h"
#include "download_bar.h"
#include "zavo/app/page_features.h"

namespace zavo::app {
namespace {

QString read_resource(const QString& path) {
  QFile file(path);
  if (!file.open(QIODevice::ReadOnly)) return {};
  return QString::fromUtf8(file.readAll());
}

QWebEngineScript main_frame_script(const QString& name, const QString& source, quint32 world) {
  QWebEngineScript script;
  script.setName(name);
  script.setSourceCode(source);
  script.setInjectionPoint(QWebEngineScript::DocumentCreation);
  script.setWorldId(world);
  script.setRunsOnSubFrames(false);
  return script;
}

// The page of a page window. Its console stays in the page (and its developer tools): standard
// error carries only the application's own lines. Our own page's questions (confirm()) are the
// window's own, titled with the application's name, as its other dialogs are.
class WindowPage : public QWebEnginePage {
 public:
  WindowPage(QWebEngineProfile* profile, std::function<bool()> own_server, QObject* parent)
      : QWebEnginePage(profile, parent), m_own_server(std::move(own_server)) {}

 protected:
  void javaScriptConsoleMessage(JavaScriptConsoleMessageLevel, const QString&, int,
                                const QString&) override {}

  bool javaScriptConfirm(const QUrl& origin, const QString& question) override {
    const bool own = m_own_server && m_own_server();
    if (!is_own_ui_url(url().toString(QUrl::FullyEncoded).toStdString(), own)) {
      return QWebEnginePage::javaScriptConfirm(origin, question);
    }
    return QMessageBox::question(
               QWebEngineView::forPage(this), QApplication::applicationDisplayName(), question,
               QMessageBox::Ok | QMessageBox::Cancel, QMessageBox::Ok) == QMessageBox::Ok;
  }

 private:
  std::function<bool()> m_own_server;
};

// The web engine's entry titles are its own; ours name the same edits.
QString context_title(ContextAction action) {
  switch (action) {
    case ContextAction::cut:
      return QObject::tr("Cu&t");
    case ContextAction::copy:
      return QObject::tr("&Copy");
    case ContextAction::paste:
      return QObject::tr("&Paste");
    case ContextAction::select_all:
      return QObject::tr("Select &All");
  }
  return {};
}

QWebEnginePage::WebAction web_action(ContextAction action) {
  switch (action) {
    case ContextAction::cut:
      return QWebEnginePage::Cut;
    case ContextAction::copy:
      return QWebEnginePage::Copy;
    case ContextAction::paste:
      return QWebEnginePage::Paste;
    case ContextAction::select_all:
      return QWebEnginePage::SelectAll;
  }
  return QWebEnginePage::NoWebAction;
}

}  // namespace

PageWindow::PageWindow(const ShellConfiguration& config, CommandDispatcher dispatcher,
                       const CommandContext& context, QWebEngineProfile* profile,
                       PageServices services, const QUrl& url)
    : m_url(url), m_services(std::move(services)) {
  const auto& window = config.main_window;
  setWindowTitle(QString::fromUtf8(window.title.data(), qsizetype(window.title.size())));
  resize(window.width, window.height);
  setMinimumSize(window.min_width, window.min_height);
  createView(profile);
  installDesktopBridge(config, dispatcher, context);
}

PageWindow::~PageWindow() {
  if (!m_devtools) return;
  m_view->page()->setDevToolsPage(nullptr);
  delete m_devtools.data();
}

void PageWindow::createView(QWebEngineProfile* profile) {
  auto* central = new QWidget(this);
  auto* layout = new QVBoxLayout(central);
  layout->setContentsMargins(0, 0, 0, 0);
  layout->setSpacing(0);
  m_notice = new QLabel(central);
  m_notice->setObjectName(QStringLiteral("foreign-page-notice"));
  m_notice->setWordWrap(true);
  m_notice->setStyleSheet(QStringLiteral(
      "QLabel { background: #b3261e; color: white; padding: 10px 14px; font-weight: bold; }"));
  m_notice->hide();
  m_view = new QWebEngineView(central);
  auto* page = new WindowPage(profile, m_services.own_server, m_view);
  m_view->setPage(page);
  m_view->setContextMenuPolicy(Qt::CustomContextMenu);
  connect(m_view, &QWidget::customContextMenuRequested, this, &PageWindow::handleContextMenu);
  m_downloads = new DownloadBar(m_view, central);
  layout->addWidget(m_notice);
  layout->addWidget(m_view, 1);
  layout->addWidget(m_downloads);
  setCentralWidget(central);

  // Full screen is offered to our own page only: for any other the web engine refuses it at once,
  // and the page hears so.
  connect(page, &QWebEnginePage::urlChanged, this, [this, page](const QUrl& url) {
    const bool own = m_services.own_server && m_services.own_server();
    page->settings()->setAttribute(
        QWebEngineSettings::FullScreenSupportEnabled,
        is_own_ui_url(url.toString(QUrl::FullyEncoded).toStdString(), own));
  });
  connect(page, &QWebEnginePage::fullScreenRequested, this, &PageWindow::handleFullScreen);
  connect(page, &QWebEnginePage::newWindowRequested, this, &PageWindow::handleNewWindow);
  // Escape leaves full screen, as in a browser; the page does not see that key press.
  m_leave_full_screen = new QAction(this);
  m_leave_full_screen->setShortcut(Qt::Key_Escape);
  m_leave_full_screen->setEnabled(false);
  connect(m_leave_full_screen, &QAction::triggered, this,
          [this] { m_view->page()->triggerAction(QWebEnginePage::ExitFullScreen); });
  addAction(m_leave_full_screen);
}

// Links with a target and window.open(): our own UI pages open in another app window, external
// links in the system browser, and nothing opens for a page that is not ours.
void PageWindow::handleNewWindow(QWebEngineNewWindowRequest& request) {
  const QUrl target = request.requestedUrl();
  const std::string target_text = target.toString(QUrl::FullyEncoded).toStdString();
  const bool own = m_services.own_server && m_services.own_server();
  switch (route_new_window(page_url(), target_text, own)) {
    case NewWindowRoute::app_window:
      if (m_services.open_window) m_services.open_window(target);
      break;
    case NewWindowRoute::system_browser:
      if (m_services.open_external) m_services.open_external(target);
      break;
    case NewWindowRoute::refuse:
      break;
  }
}

// The window's own right-click menu in place of the web engine's: the editing entries in a text
// field, Copy for selected text, and nothing elsewhere (a card's own menu is the page's).
void PageWindow::handleContextMenu(const QPoint& position) {
  const QWebEngineContextMenuRequest* request = m_view->lastContextMenuRequest();
  if (!request) return;
  const auto flags = request->editFlags();
  ContextFacts facts;
  facts.editable = request->isContentEditable();
  facts.has_selection = !request->selectedText().isEmpty();
  facts.can_cut = flags.testFlag(QWebEngineContextMenuRequest::CanCut);
  facts.can_copy = flags.testFlag(QWebEngineContextMenuRequest::CanCopy);
  facts.can_paste = flags.testFlag(QWebEngineContextMenuRequest::CanPaste);
  facts.can_select_all = flags.testFlag(QWebEngineContextMenuRequest::CanSelectAll);
  const auto entries = context_menu_entries(facts);
  if (entries.empty()) return;
  auto* menu = new QMenu(this);
  menu->setAttribute(Qt::WA_DeleteOnClose);
  QPointer<QWebEnginePage> page = m_view->page();
  for (const auto& entry : entries) {
    QAction* action = menu->addAction(context_title(entry.action));
    action->setEnabled(entry.enabled);
    const auto web = web_action(entry.action);
    connect(action, &QAction::triggered, this, [page, web] {
      if (page) page->triggerAction(web);
    });
  }
  menu->popup(m_view->mapToGlobal(position));
}

// Full screen for our own page only; the window takes the whole screen without its menu bar, and
// gives the page back its earlier place when it leaves.
void PageWindow::handleFullScreen(QWebEngineFullScreenRequest request) {
  if (request.toggleOn()) {
    const bool own = m_services.own_server && m_services.own_server();
    const QUrl page = m_view->page()->url();
    if (!is_own_ui_url(page_url(), own) ||
        request.origin().adjusted(QUrl::RemovePath | QUrl::RemoveQuery | QUrl::RemoveFragment) !=
            page.adjusted(QUrl::RemovePath | QUrl::RemoveQuery | QUrl::RemoveFragment)) {
      request.reject();
      return;
    }
    request.accept();
    m_was_maximized = isMaximized();
    menuBar()->hide();
    m_leave_full_screen->setEnabled(true);
    showFullScreen();
  } else {
    request.accept();
    m_leave_full_screen->setEnabled(false);
    menuBar()->show();
    m_was_maximized ? showMaximized() : showNormal();
  }
}

void PageWindow::load_page() {
  m_view->setUrl(m_url);
}

void PageWindow::show_notice(const QString& text) {
  m_notice->setText(text);
  m_notice->show();
}

// The channel lives in an isolated script world that page scripts cannot reach; the page gets
// window.zavoDesktop in its main frame, and subframes get neither.
void PageWindow::installDesktopBridge(const ShellConfiguration& config,
                                      CommandDispatcher dispatcher, const CommandContext& context) {
  m_bridge = new DesktopBridge(*this, config, dispatcher, context, this);
  m_channel = new QWebChannel(this);
  m_channel->registerObject(QStringLiteral("zavoBridge"), m_bridge);
  QWebEnginePage* page = m_view->page();
  page->setWebChannel(m_channel, QWebEngineScript::ApplicationWorld);
  page->scripts().insert(
      main_frame_script(QStringLiteral("zavo-desktop-channel"),
                        read_resource(QStringLiteral(":/qtwebchannel/qwebchannel.js")) +
                            read_resource(QStringLiteral(":/zavo/desktop_isolated_world.js")),
                        QWebEngineScript::ApplicationWorld));
  page->scripts().insert(main_frame_script(
      QStringLiteral("zavo-desktop"), read_resource(QStringLiteral(":/zavo/desktop_main_world.js")),
      QWebEngineScript::MainWorld));
}

std::string PageWindow::page_url() const {
  return m_view->page()->url().toString(QUrl::FullyEncoded).toStdString();
}

std::string PageWindow::title() const {
  return windowTitle().toStdString();
}

std::pair<int, int> PageWindow::inner_size() const {
  return {width(), height()};
}

std::pair<int, int> PageWindow::outer_position() const {
  return {frameGeometry().x(), frameGeometry().y()};
}

Result<void> PageWindow::eval(std::string_view script) {
  if (!m_view || !m_view->page()) return Error{"the window has no page"};
  m_view->page()->runJavaScript(QString::fromUtf8(script.data(), qsizetype(script.size())));
  return {};
}

bool PageWindow::devtools_open() const {
  return m_devtools && m_devtools->isVisible();
}

// The developer tools open in a window of their own; closing it (or the toggle) detaches them.
void PageWindow::open_devtools() {
  if (!m_devtools) {
    auto* tools = new QWebEngineView();
    tools->setPage(new QWebEnginePage(m_view->page()->profile(), tools));
    tools->setAttribute(Qt::WA_DeleteOnClose);
    tools->setAttribute(Qt::WA_QuitOnClose, false);
    tools->setWindowTitle(QStringLiteral("Developer Tools"));
    tools->resize(1000, 700);
    m_view->page()->setDevToolsPage(tools->page());
    QPointer<QWebEngineView> view = m_view;
    connect(tools, &QObject::destroyed, this, [view] {
      if (view && view->page()) view->page()->setDevToolsPage(nullptr);
    });
    m_devtools = tools;
  }
  m_devtools->show();
  m_devtools->raise();
}

void PageWindow::close_devtools() {
  if (!m_devtools) return;
  m_view->page()->setDevToolsPage(nullptr);
  m_devtools->close();
}

void PageWindow::move_to(int x, int y) {
  move(x, y);
}

void PageWindow::close_window() {
  close();
}

void PageWindow::closeEvent(QCloseEvent* event) {
  close_devtools();
  event->accept();
  if (m_services.closed) m_services.closed();
}

}  // namespace zavo::app
