// The strip at the foot of a page window that shows its downloads: a line per download with its
// progress while it runs, then where it went (with a way to show it in the file manager) or why
// it failed. A finished line stays until the user closes it. Its buttons take no focus from a
// click, and give the keyboard back to the page once pressed, so the page's keys go on working.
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
  // `back_to_page` gives the keyboard focus back to the page.
  DownloadLine(const QString& name, std::function<void()> cancel,
               std::function<void()> back_to_page, QWidget* parent);

  void progress(qint64 received, qint64 total);
  void finished(const QString& path);
  void failed(const QString& message);

 private:
  // A button of the line that runs `action` and then hands the keyboard back to the page.
  QPushButton* button(const QString& text, std::function<void()> action);

  QString m_name;
  std::function<void()> m_back_to_page;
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
  // `page` is the view that has the keyboard back once a button of the strip was pressed.
  DownloadBar(QWidget* page, QWidget* parent);
  // A new line for a download saved as `name`; `cancel` stops it.
  DownloadLine* add(const QString& name, std::function<void()> cancel);

 private:
  QWidget* m_page = nullptr;
  QVBoxLayout* m_lines = nullptr;
};

}  // namespace zavo::app
