// The window's downloads. Only downloads that this object starts, on the word of our own UI
// page, are accepted; every other download the web engine reports (a link of a vault page, a
// frame, a page of another program on the proxy's port) is cancelled. A download is written
// under a partial name in the user's Downloads folder and takes its own name, never overwriting
// a file, only once it is complete; a failed, cancelled or interrupted one leaves no file.
#pragma once

#include <QObject>
#include <QPointer>
#include <QString>
#include <QUrl>
#include <functional>
#include <list>
#include <set>

class QWebEngineDownloadRequest;
class QWebEnginePage;
class QWebEngineProfile;

namespace zavo::app {

class DownloadBar;

class Downloads : public QObject {
  Q_OBJECT

 public:
  // The outcome the page hears: the saved file's path, or the failure's message.
  using Done = std::function<void(bool ok, const QString& value)>;

  Downloads(QWebEngineProfile* profile, QObject* parent = nullptr);

  // Downloads `url` for `page`, whose window shows its progress in `bar`. `name` is the name
  // the page suggests (the server's suggestion when empty).
  void start(QWebEnginePage* page, DownloadBar* bar, const QUrl& url, const QString& name,
             Done done);

 private:
  struct Expected {
    QPointer<QWebEnginePage> page;
    QPointer<DownloadBar> bar;
    QUrl url;
    QString name;
    Done done;
  };

  void handleRequest(QWebEngineDownloadRequest* request);
  void follow(QWebEngineDownloadRequest* request, Expected expected, const QString& dir,
              const QString& name, const QString& partial);

  std::list<Expected> m_expected;
  // Partial files being written now, which no other download may take.
  std::set<QString> m_partials;
};

}  // namespace zavo::app
