/*
 * Builds the main window: a hidden notice label above a web view whose page drops console
 * messages, and a desktop bridge registered on a web channel in the isolated application world.
 * The constructor takes the title and sizes from the configuration, builds the view and then
 * installs the bridge. The page loads only when load_page() is called. The WebviewWindow methods
 * report the title, size, position and address and run scripts in the page. They also open and
 * close a separate developer-tools window, held by a guarded pointer and detached from the page
 * before it closes or is deleted.
 */
#include "main_window.h"

#include <QCloseEvent>
#include <QFile>
#include <QLabel>
#include <QUrl>
#include <QVBoxLayout>
#include <QWebChannel>
#include <QWebEnginePage>
#include <QWebEngineProfile>
#include <QWebEngineScript>
#include <QWebEngineScriptCollection>
#include <QWebEngineView>

#include "desktop_bridge.h"

namespace zavo::app {
namespace {

// Returns an empty string when the resource cannot be opened, so a missing script is injected as
// nothing.
QString read_resource(const QString& path) {
  QFile file(path);
  if (!file.open(QIODevice::ReadOnly)) return {};
  return QString::fromUtf8(file.readAll());
}

// Injected at document creation, before the page's own scripts, and only into the main frame;
// `world` decides which script world sees it.
QWebEngineScript main_frame_script(const QString& name, const QString& source, quint32 world) {
  QWebEngineScript script;
  script.setName(name);
  script.setSourceCode(source);
  script.setInjectionPoint(QWebEngineScript::DocumentCreation);
  script.setWorldId(world);
  script.setRunsOnSubFrames(false);
  return script;
}

// The page's console stays in the page (and its developer tools): standard error carries only
// the application's own lines.
class MainPage : public QWebEnginePage {
 public:
  using QWebEnginePage::QWebEnginePage;

 protected:
  // The empty body drops every console message.
  void javaScriptConsoleMessage(JavaScriptConsoleMessageLevel, const QString&, int,
                                const QString&) override {}
};

}  // namespace

// The address is built from the configuration's bytes with their explicit length, so it needs no
// terminating null.
MainWindow::MainWindow(const ShellConfiguration& config, CommandDispatcher dispatcher,
                       const CommandContext& context, QWebEngineProfile* profile,
                       std::function<bool()> own_server)
    : m_url(QString::fromUtf8(config.main_window.url.data(),
                              qsizetype(config.main_window.url.size()))) {
  const auto& window = config.main_window;
  setWindowTitle(QString::fromUtf8(window.title.data(), qsizetype(window.title.size())));
  resize(window.width, window.height);
  setMinimumSize(window.min_width, window.min_height);
  // Must run before installDesktopBridge, which takes its page from m_view.
  createView(profile);
  installDesktopBridge(config, dispatcher, context, std::move(own_server));
}

// The tools view has no parent, so the window deletes it itself, after detaching it from the page.
MainWindow::~MainWindow() {
  if (!m_devtools) return;
  m_view->page()->setDevToolsPage(nullptr);
  delete m_devtools.data();
}

void MainWindow::createView(QWebEngineProfile* profile) {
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
  // The page is a child of the view and is destroyed with it.
  m_view->setPage(new MainPage(profile, m_view));
  layout->addWidget(m_notice);
  // Stretch factor 1 gives the view all spare height; the notice keeps only the height it needs.
  layout->addWidget(m_view, 1);
  setCentralWidget(central);
}

void MainWindow::load_page() {
  m_view->setUrl(QUrl(m_url));
}

void MainWindow::show_notice(const QString& text) {
  m_notice->setText(text);
  m_notice->show();
}

// The channel lives in an isolated script world that page scripts cannot reach; the page gets
// window.zavoDesktop in its main frame, and subframes get neither.
void MainWindow::installDesktopBridge(const ShellConfiguration& config,
                                      CommandDispatcher dispatcher, const CommandContext& context,
                                      std::function<bool()> own_server) {
  m_bridge = new DesktopBridge(*this, config, dispatcher, context, std::move(own_server), this);
  m_channel = new QWebChannel(this);
  m_channel->registerObject(QStringLiteral("zavoBridge"), m_bridge);
  QWebEnginePage* page = m_view->page();
  // The channel is reachable only from scripts in the application world.
  page->setWebChannel(m_channel, QWebEngineScript::ApplicationWorld);
  // qwebchannel.js comes first in the same source, so the isolated-world script runs after it.
  page->scripts().insert(
      main_frame_script(QStringLiteral("zavo-desktop-channel"),
                        read_resource(QStringLiteral(":/qtwebchannel/qwebchannel.js")) +
                            read_resource(QStringLiteral(":/zavo/desktop_isolated_world.js")),
                        QWebEngineScript::ApplicationWorld));
  page->scripts().insert(main_frame_script(
      QStringLiteral("zavo-desktop"), read_resource(QStringLiteral(":/zavo/desktop_main_world.js")),
      QWebEngineScript::MainWorld));
}

std::string MainWindow::page_url() const {
  return m_view->page()->url().toString(QUrl::FullyEncoded).toStdString();
}

std::string MainWindow::title() const {
  return windowTitle().toStdString();
}

std::pair<int, int> MainWindow::inner_size() const {
  return {width(), height()};
}

std::pair<int, int> MainWindow::outer_position() const {
  return {frameGeometry().x(), frameGeometry().y()};
}

Result<void> MainWindow::eval(std::string_view script) {
  if (!m_view || !m_view->page()) return Error{"the window has no page"};
  // No callback: the result is discarded, and success means only that the script was handed to the
  // page.
  m_view->page()->runJavaScript(QString::fromUtf8(script.data(), qsizetype(script.size())));
  return {};
}

bool MainWindow::devtools_open() const {
  return m_devtools && m_devtools->isVisible();
}

// The developer tools open in a window of their own; closing it (or the toggle) detaches them.
void MainWindow::open_devtools() {
  if (!m_devtools) {
    // No parent: the tools are a top-level window of their own.
    auto* tools = new QWebEngineView();
    tools->setPage(new QWebEnginePage(m_view->page()->profile(), tools));
    // Deleting on close clears m_devtools, so the next open builds a fresh tools window.
    tools->setAttribute(Qt::WA_DeleteOnClose);
    // Closing the tools does not quit the application when they are the last window open.
    tools->setAttribute(Qt::WA_QuitOnClose, false);
    tools->setWindowTitle(QStringLiteral("Developer Tools"));
    tools->resize(1000, 700);
    m_view->page()->setDevToolsPage(tools->page());
    // Guarded, because the main view may already be gone when the tools are destroyed.
    QPointer<QWebEngineView> view = m_view;
    connect(tools, &QObject::destroyed, this, [view] {
      if (view && view->page()) view->page()->setDevToolsPage(nullptr);
    });
    m_devtools = tools;
  }
  m_devtools->show();
  m_devtools->raise();
}

void MainWindow::close_devtools() {
  if (!m_devtools) return;
  // Detached first; close() then deletes the tools window.
  m_view->page()->setDevToolsPage(nullptr);
  m_devtools->close();
}

void MainWindow::move_to(int x, int y) {
  move(x, y);
}

void MainWindow::close_window() {
  close();
}

void MainWindow::closeEvent(QCloseEvent* event) {
  // The tools window has no parent, so it is closed here along with the main window.
  close_devtools();
  event->accept();
}

}  // namespace zavo::app
