#include "qt_shell.h"

#include <QAction>
#include <QApplication>
#include <QDir>
#include <QEventLoop>
#include <QIcon>
#include <QMenu>
#include <QMenuBar>
#include <QStandardPaths>
#include <QTimer>
#include <QWebEnginePage>
#include <QWebEngineProfile>
#include <QWebEngineView>
#include <cerrno>
#include <cstdio>
#include <cstdlib>

#include "downloads.h"
#include "page_window.h"
#include "platform.h"
#include "zavo/result.h"
#include "zavo/settings.h"
#include "zavo/spawn.h"
#include "zavo/system_open.h"

namespace zavo::app {
namespace {

QString qstring(std::string_view text) {
  return QString::fromUtf8(text.data(), qsizetype(text.size()));
}

// "CmdOrCtrl" is Qt's "Ctrl", which Qt itself maps to the Command key on macOS.
QKeySequence accelerator(const std::string& text) {
  QString keys = QString::fromStdString(text);
  keys.replace(QStringLiteral("CmdOrCtrl"), QStringLiteral("Ctrl"));
  return QKeySequence(keys);
}

struct RoleLook {
  const char* title;
  QKeySequence shortcut;
  QAction::MenuRole menu_role = QAction::NoRole;
};

RoleLook role_look(StandardRole role) {
  switch (role) {
    case StandardRole::about:
      return {"About", {}, QAction::AboutRole};
    case StandardRole::hide:
      return {"Hide Zavo Rader", platform::role_shortcut(role), QAction::NoRole};
    case StandardRole::hide_others:
      return {"Hide Others", platform::role_shortcut(role), QAction::NoRole};
    case StandardRole::show_all:
      return {"Show All", {}, QAction::NoRole};
    case StandardRole::quit:
      return {"Quit Zavo Rader", QKeySequence::Quit, QAction::QuitRole};
    case StandardRole::undo:
      return {"Undo", QKeySequence::Undo};
    case StandardRole::redo:
      return {"Redo", QKeySequence::Redo};
    case StandardRole::cut:
      return {"Cut", QKeySequence::Cut};
    case StandardRole::copy:
      return {"Copy", QKeySequence::Copy};
    case StandardRole::paste:
      return {"Paste", QKeySequence::Paste};
    case StandardRole::select_all:
      return {"Select All", QKeySequence::SelectAll};
    case StandardRole::minimize:
      return {"Minimize", platform::role_shortcut(role)};
    case StandardRole::close_window:
      return {"Close Window", QKeySequence::Close};
  }
  return {"", {}};
}

// The web view that holds the keyboard focus (the page or its developer tools), else `fallback`.
QWebEngineView* focused_view(QWebEngineView* fallback) {
  for (QWidget* w = QApplication::focusWidget(); w; w = w->parentWidget()) {
    if (auto* view = qobject_cast<QWebEngineView*>(w)) return view;
  }
  return fallback;
}

// Standard error carries the application's own lines only; of Qt's messages, only a fatal one
// is written before the process ends.
void quiet_message_handler(QtMsgType type, const QMessageLogContext&, const QString& message) {
  if (type != QtFatalMsg) return;
  std::fprintf(stderr, "%s\n", message.toLocal8Bit().constData());
  std::fflush(stderr);
}

// Where the window's profile keeps its data; Qt's own default for a named profile, set explicitly
// so that the service workers below are removed from the right place.
QString profile_storage(const QString& name) {
  QString base = QStandardPaths::writableLocation(QStandardPaths::AppDataLocation);
  if (base.isEmpty())
    base = QDir::homePath() + QStringLiteral("/.") + QApplication::applicationName();
  return base + QStringLiteral("/QtWebEngine/") + name;
}

// Service workers persist in the profile, and one registered by whatever served 127.0.0.1:1420
// before (another program, a squatter) would go on answering the window's navigations. None is
// kept from one run to the next: the page registers its own again. Local storage, where the page
// keeps its drafts, lies elsewhere and stays.
void remove_service_workers(const QString& storage) {
  std::error_code ignored;
  std::filesystem::remove_all(std::filesystem::path(storage.toStdString()) / "Service Worker",
                              ignored);
}

// What the window says above a page that does not come from this process's proxy.
QString foreign_page_notice(const std::string& failure) {
  if (failure == os_error_text(EADDRINUSE)) {
    return QStringLiteral(
        "Another program holds 127.0.0.1:1420, the address of Zavo Rader's local server. The page "
        "below comes from that program, not from Zavo Rader: it may not open files or change "
        "settings. Quit that program, then start Zavo Rader again.");
  }
  QString why = failure.empty() ? QStringLiteral("it did not start in time")
                                : QString::fromStdString(failure);
  return QStringLiteral(
             "Zavo Rader's local server is not running (%1). The page below does not come from "
             "Zavo Rader: it may not open files or change settings.")
      .arg(why);
}

// The system browser on an external link. ZAVO_URL_OPENER names another program for it (the
// window tests record what would have opened).
void open_external_link(const QUrl& url) {
  const char* chosen = std::getenv("ZAVO_URL_OPENER");
  if (auto started = open_with_system_program(url.toString(QUrl::FullyEncoded).toStdString(),
                                              chosen ? chosen : "");
      !started) {
    std::fprintf(stderr, "could not open %s: %s\n", url.toString().toLocal8Bit().constData(),
                 started.error().c_str());
  }
}

}  // namespace

int QtShell::run(const ShellConfiguration& config, char* program) {
  // Qt keeps argv for the life of the application. It gets the program's path alone: neither Qt
  // nor the program reads command-line arguments.
  static int argc = 1;
  static char* argv[] = {program, nullptr};
  qInstallMessageHandler(quiet_message_handler);
  QCoreApplication::setAttribute(Qt::AA_ShareOpenGLContexts);
  QString executable;
  int status = 0;
  {
    QApplication app(argc, argv);
    QApplication::setApplicationName(QStringLiteral("zavo-rader"));
    QApplication::setApplicationDisplayName(qstring(config.identity.product_name));
    QApplication::setApplicationVersion(qstring(config.identity.version));
    QApplication::setWindowIcon(QIcon(QStringLiteral(":/icons/32x32.png")));
    executable = QCoreApplication::applicationFilePath();

    m_context.app.config_dir = settings::platform_config_dir();
    m_context.relaunch = [this] { request_relaunch(); };

    const QString storage = profile_storage(QStringLiteral("main"));
    remove_service_workers(storage);
    {
      QWebEngineProfile profile(QStringLiteral("main"));
      profile.setPersistentStoragePath(storage);
      // Nothing cached from an earlier run stands in for what the proxy serves now.
      profile.setHttpCacheType(QWebEngineProfile::MemoryHttpCache);
      Downloads downloads(&profile);
      m_config = &config;
      m_profile = &profile;
      m_downloads = &downloads;
      {
        PageServices services = page_services();
        // The first window is the application: closing it ends it, whatever other windows show.
        services.closed = [] { QCoreApplication::exit(0); };
        PageWindow window(config, m_dispatcher, m_context, &profile, std::move(services),
                          QUrl(qstring(config.main_window.url)));
        m_main = &window;
        window.show();
        QTimer::singleShot(0, [this] { run_setup_hook(); });
        status = QApplication::exec();
        // Every page goes before the profile it was made with.
        for (auto& more : m_more_windows) delete more.data();
        m_more_windows.clear();
        m_main = nullptr;
      }
      m_downloads = nullptr;
      m_profile = nullptr;
    }
    // The engine writes the profile's cookies to disk on its own threads once the profile is gone;
    // a moment before the process ends keeps a choice made just before quitting.
    QEventLoop settle;
    QTimer::singleShot(400, &settle, &QEventLoop::quit);
    settle.exec();
  }
  // The proxy's threads end before the process does, and its port is free before a new instance
  // tries to bind it.
  stop_local_proxy();
  if (m_relaunch) {
    // The new instance starts with the same environment and inherits no descriptor but the
    // standard streams.
    if (auto started = spawn_detached({executable.toStdString()}); !started) {
      std::fprintf(stderr, "relaunch failed: %s\n", started.error().c_str());
    }
    return 0;
  }
  return status;
}

void QtShell::run_setup_hook() {
  if (m_setup_hook) {
    if (auto done = m_setup_hook(*this); !done) {
      std::fprintf(stderr, "Failed to setup app: error encountered during setup hook: %s\n",
                   done.error().c_str());
      std::fflush(stderr);
      std::abort();
    }
  }
  if (!m_main) return;
  // The page loads once the proxy listens (or its wait is over), so that what answers first at
  // the address is known: ours, or another program's.
  m_served_at_load = m_proxy && m_proxy->serving();
  if (!m_served_at_load) {
    m_main->show_notice(foreign_page_notice(m_proxy ? m_proxy->failure() : std::string()));
  }
  m_main->load_page();
}

PageServices QtShell::page_services() {
  PageServices services;
  services.own_server = [this] { return own_server(); };
  services.downloads = m_downloads;
  services.open_window = [this](const QUrl& url) { open_page_window(url); };
  services.open_external = open_external_link;
  return services;
}

void QtShell::open_page_window(const QUrl& url) {
  if (!m_config || !m_profile) return;
  auto* window =
      new PageWindow(*m_config, m_dispatcher, m_context, m_profile, page_services(), url);
  window->setAttribute(Qt::WA_DeleteOnClose);
  // The first window's close ends the application; the others only close themselves.
  window->setAttribute(Qt::WA_QuitOnClose, false);
  install_menu(window);
  m_more_windows.emplace_back(window);
  window->show();
  window->load_page();
}

PageWindow* QtShell::active_page_window() const {
  QWidget* active = QApplication::activeWindow();
  for (const auto& more : m_more_windows) {
    if (more && more == active) return more.data();
  }
  return m_main;
}

bool QtShell::own_server() const {
  return m_served_at_load && m_proxy && m_proxy->serving();
}

void QtShell::keep_local_proxy(std::unique_ptr<proxy::LocalProxy> proxy) {
  m_proxy = std::move(proxy);
}

void QtShell::stop_local_proxy() {
  if (m_proxy) m_proxy->stop();
  m_proxy.reset();
}

void QtShell::request_relaunch() {
  m_relaunch = true;
  QCoreApplication::exit(0);
}

std::optional<std::filesystem::path> QtShell::resource_dir() const {
  return platform::resource_dir();
}

std::optional<std::filesystem::path> QtShell::config_dir() const {
  return m_context.app.config_dir;
}

Result<void> QtShell::set_menu(const AppMenu& menu) {
  if (!m_main) return Error{"no main window to hold the menu"};
  m_menu = menu;
  install_menu(m_main);
  for (const auto& more : m_more_windows) {
    if (more) install_menu(more.data());
  }
  return {};
}

// Each page window carries the application's menu; its items act on the window in front.
void QtShell::install_menu(PageWindow* window) {
  if (!m_menu) return;
  QMenuBar* bar = window->menuBar();
  bar->clear();
  for (const auto& submenu : m_menu->submenus) {
    QMenu* qmenu = bar->addMenu(QString::fromStdString(submenu.title));
    for (const auto& entry : submenu.entries) {
      if (std::holds_alternative<Separator>(entry)) {
        qmenu->addSeparator();
      } else if (const auto* custom = std::get_if<CustomItem>(&entry)) {
        QAction* action = qmenu->addAction(QString::fromStdString(custom->title));
        action->setShortcut(accelerator(custom->accelerator));
        action->setEnabled(custom->enabled);
        std::string id = custom->id;
        QObject::connect(action, &QAction::triggered, window, [this, id] {
          if (m_menu_handler) m_menu_handler(*this, id);
        });
      } else {
        const auto& standard = std::get<StandardItem>(entry);
        RoleLook look = role_look(standard.role);
        QString title = standard.title.empty() ? QString::fromUtf8(look.title)
                                               : QString::fromStdString(standard.title);
        QAction* action = qmenu->addAction(title);
        action->setShortcut(look.shortcut);
        action->setMenuRole(look.menu_role);
        StandardRole role = standard.role;
        QString about_name = QString::fromStdString(standard.about_name);
        QString about_version = QString::fromStdString(standard.about_version);
        QObject::connect(action, &QAction::triggered, window,
                         [this, role, about_name, about_version] {
                           if (role == StandardRole::about) {
                             platform::show_about_panel(m_main, about_name, about_version);
                           } else {
                             trigger_standard(role);
                           }
                         });
      }
    }
  }
}

void QtShell::trigger_standard(StandardRole role) {
  if (!m_main) return;
  QWidget* active = QApplication::activeWindow() ? QApplication::activeWindow() : m_main;
  auto edit = [&](QWebEnginePage::WebAction action) {
    focused_view(active_page_window()->view())->page()->triggerAction(action);
  };
  switch (role) {
    case StandardRole::hide:
      return platform::hide_application(m_main);
    case StandardRole::hide_others:
      return platform::hide_other_applications(m_main);
    case StandardRole::show_all:
      return platform::show_all_applications(m_main);
    case StandardRole::quit:
      return QCoreApplication::exit(0);
    case StandardRole::undo:
      return edit(QWebEnginePage::Undo);
    case StandardRole::redo:
      return edit(QWebEnginePage::Redo);
    case StandardRole::cut:
      return edit(QWebEnginePage::Cut);
    case StandardRole::copy:
      return edit(QWebEnginePage::Copy);
    case StandardRole::paste:
      return edit(QWebEnginePage::Paste);
    case StandardRole::select_all:
      return edit(QWebEnginePage::SelectAll);
    case StandardRole::minimize:
      return active->showMinimized();
    case StandardRole::close_window:
      active->close();
      return;
    case StandardRole::about:
      return;
  }
}

void QtShell::on_menu_event(MenuHandler handler) {
  m_menu_handler = std::move(handler);
}

// Every page window is a window of the "main" kind (the same grant, the same menu); the one in
// front answers for them.
WebviewWindow* QtShell::window(std::string_view label) {
  return m_main && label == "main" ? active_page_window() : nullptr;
}

}  // namespace zavo::app
