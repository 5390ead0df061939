#include "downloads.h"

#include <QDir>
#include <QStandardPaths>
#include <QTimer>
#include <QWebEngineDownloadRequest>
#include <QWebEnginePage>
#include <QWebEngineProfile>
#include <filesystem>

#include "download_bar.h"
#include "zavo/app/download_rules.h"
#include "zavo/app/file_keeping.h"

namespace zavo::app {
namespace {

// The user's Downloads folder, made when it does not exist yet.
QString download_dir() {
  QString dir = QStandardPaths::writableLocation(QStandardPaths::DownloadLocation);
  if (dir.isEmpty()) dir = QDir::homePath();
  QDir().mkpath(dir);
  return dir;
}

using Reason = QWebEngineDownloadRequest::DownloadInterruptReason;

// The web engine's "content length mismatch" (the answer ended short), which Qt 6.4 passes on
// without a name of its own.
constexpr int kContentLengthMismatch = 38;

// What the user reads when a download ends without its file.
QString failure_text(Reason reason) {
  if (int(reason) == kContentLengthMismatch) {
    return QStringLiteral("The connection was lost before the file was complete.");
  }
  switch (reason) {
    case Reason::NoReason:
    case Reason::UserCanceled:
      return QStringLiteral("The download was cancelled.");
    case Reason::FileNoSpace:
      return QStringLiteral("The disk is full.");
    case Reason::FileAccessDenied:
      return QStringLiteral("The Downloads folder may not be written.");
    case Reason::NetworkFailed:
    case Reason::NetworkTimeout:
    case Reason::NetworkDisconnected:
    case Reason::NetworkServerDown:
      return QStringLiteral("The connection was lost before the file was complete.");
    case Reason::ServerFailed:
    case Reason::ServerBadContent:
    case Reason::ServerUnauthorized:
    case Reason::ServerForbidden:
    case Reason::ServerUnreachable:
    case Reason::ServerCertProblem:
      return QStringLiteral("The server did not send the file.");
    default:
      return QStringLiteral("The file could not be saved.");
  }
}

}  // namespace

Downloads::Downloads(QWebEngineProfile* profile, QObject* parent) : QObject(parent) {
  connect(profile, &QWebEngineProfile::downloadRequested, this, &Downloads::handleRequest);
}

void Downloads::start(QWebEnginePage* page, DownloadBar* bar, const QUrl& url, const QString& name,
                      Done done) {
  m_expected.push_back({page, bar, url, name, std::move(done)});
  page->download(url);
}

void Downloads::handleRequest(QWebEngineDownloadRequest* request) {
  auto it = std::find_if(m_expected.begin(), m_expected.end(), [&](const Expected& e) {
    return e.page && e.page == request->page() && e.url == request->url();
  });
  if (it == m_expected.end() || request->isSavePageDownload()) {
    // Not one that our page asked for: the web engine cancels what nobody accepts, and this
    // says so explicitly.
    request->cancel();
    return;
  }
  Expected expected = std::move(*it);
  m_expected.erase(it);

  const QString dir = download_dir();
  const std::string name =
      download_name(expected.name.toStdString(), request->suggestedFileName().toStdString());
  const std::string partial =
      free_partial_name(dir.toStdString(), name, [&](const std::string& candidate) {
        return m_partials.count(QString::fromStdString(candidate)) > 0;
      });
  request->setDownloadDirectory(dir);
  request->setDownloadFileName(QString::fromStdString(partial));
  request->accept();
  follow(request, std::move(expected), dir, QString::fromStdString(name),
         QString::fromStdString(partial));
}

void Downloads::follow(QWebEngineDownloadRequest* request, Expected expected, const QString& dir,
                       const QString& name, const QString& partial) {
  m_partials.insert(partial);
  QPointer<DownloadLine> line;
  if (expected.bar) line = expected.bar->add(name, [request] { request->cancel(); });
  auto done = std::make_shared<Done>(std::move(expected.done));
  auto* watch = new QTimer(request);

  // The download's one ending: the file kept under its name, or the partial file removed and the
  // reason given. The request stays with the profile; this object stops listening to it.
  auto finish = [this, request, watch, line, done, dir, name, partial](bool complete,
                                                                       Reason reason) {
    watch->stop();
    disconnect(request, nullptr, this, nullptr);
    const std::filesystem::path partial_path = (dir + '/' + partial).toStdString();
    m_partials.erase(partial);
    bool ok = false;
    QString value;
    if (complete) {
      auto kept = keep_download(partial_path, dir.toStdString(), name.toStdString());
      ok = kept.ok();
      value = QString::fromStdString(ok ? kept->string() : kept.error());
    } else {
      value = failure_text(reason);
      discard_partial(partial_path);
    }
    if (line) ok ? line->finished(value) : line->failed(value);
    if (*done) (*done)(ok, value);
  };

  connect(request, &QWebEngineDownloadRequest::stateChanged, this,
          [request, finish](QWebEngineDownloadRequest::DownloadState state) {
            if (state == QWebEngineDownloadRequest::DownloadCompleted) return finish(true, {});
            if (state == QWebEngineDownloadRequest::DownloadCancelled ||
                state == QWebEngineDownloadRequest::DownloadInterrupted) {
              finish(false, request->interruptReason());
              // An interrupted download keeps its partial file for a resumption that never comes.
              if (state == QWebEngineDownloadRequest::DownloadInterrupted) request->cancel();
            }
          });

  // The web engine keeps an interrupted download "in progress" while it waits to resume it (a
  // lost connection, a short answer), says so only through its reason, and may not even hear a
  // cancel then. Nothing is retried behind the user's back: an interruption ends the download
  // here, reported as a failure. The same timer shows the progress four times a second, which is
  // all a reader can follow, so a fast download never waits on the window's drawing.
  connect(watch, &QTimer::timeout, this, [request, line, finish] {
    if (request->state() != QWebEngineDownloadRequest::DownloadInProgress) return;
    Reason reason = request->interruptReason();
    if (reason == Reason::NoReason) {
      if (line) line->progress(request->receivedBytes(), request->totalBytes());
      return;
    }
    finish(false, reason);
    request->cancel();
  });
  watch->start(250);
}

}  // namespace zavo::app
