// The strip at the foot of a page window that shows its downloads: a line per download with its
// progress while it runs, then where it went (with a way to show it in the file manager) or why
// it failed. A finished line stays until the user closes it.
#pragma once

#include <QString>
#include <QWidget>
#include <functional>

class QLabel;
class QProgressBar;
class QPushButton;
class QVBoxLayout;

namespace zavo::app {

class DownloadLine : public QWidget {
  Q_OBJECT

 public:
  DownloadLine(const QString& name, std::function<void()> cancel, QWidget* parent);

  void progress(qint64 received, qint64 total);
  void finished(const QString& path);
  void failed(const QString& message);

 private:
  QString m_name;
  QLabel* m_text = nullptr;
  QProgressBar* m_bar = nullptr;
  QPushButton* m_cancel = nullptr;
  QPushButton* m_show = nullptr;
  QPushButton* m_close = nullptr;
  QString m_path;
};

class DownloadBar : public QWidget {
  Q_OBJECT

 public:
  explicit DownloadBar(QWidget* parent);
  // A new line for a download saved as `name`; `cancel` stops it.
  DownloadLine* add(const QString& name, std::function<void()> cancel);

 private:
  QVBoxLayout* m_lines = nullptr;
};

}  // namespace zavo::app
