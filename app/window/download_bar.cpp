/*
 * Builds the download strip of a page window and its lines. DownloadBar::add creates a
 * DownloadLine for each download and shows the strip. The line then moves through progress() calls
 * to either finished() or failed(), which swap the progress bar and Cancel button for the
 * follow-up buttons. Every button built by DownloadLine::button runs its action and then the focus
 * callback supplied by the strip, which hands the keyboard to the page view. Closing a line
 * deletes it, and the strip hides itself once no lines are left.
 */
#include "download_bar.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QLocale>
#include <QPointer>
#include <QProgressBar>
#include <QPushButton>
#include <QTimer>
#include <QVBoxLayout>

#include "zavo/nas.h"

namespace zavo::app {
namespace {

// One decimal in the locale's traditional units, where a kilobyte is 1024 bytes.
QString size_text(qint64 bytes) {
  return QLocale().formattedDataSize(bytes, 1, QLocale::DataSizeTraditionalFormat);
}

}  // namespace

// All five parts are built up front. Show and Close stay hidden until the download ends, and the
// line keeps its name for the later texts.
DownloadLine::DownloadLine(const QString& name, std::function<void()> cancel,
                           std::function<void()> back_to_page, QWidget* parent)
    : QWidget(parent), m_name(name), m_back_to_page(std::move(back_to_page)) {
  setObjectName(QStringLiteral("download-line"));
  auto* row = new QHBoxLayout(this);
  row->setContentsMargins(12, 4, 12, 4);
  m_text = new QLabel(tr("Downloading %1…").arg(name), this);
  m_text->setObjectName(QStringLiteral("download-text"));
  m_bar = new QProgressBar(this);
  m_bar->setRange(0, 0);  // busy until the size is known
  m_bar->setMaximumWidth(260);
  m_cancel = button(tr("Cancel"), std::move(cancel));
  // Reveals the path stored by finished(). When that fails, the line's text keeps the path and
  // adds the reason instead of changing nothing.
  m_show = button(tr("Show in folder"), [this] {
    if (auto shown = nas::reveal_local_file(m_path.toStdString()); !shown) {
      m_text->setText(tr("Saved %1, but it could not be shown in its folder: %2")
                          .arg(m_path, QString::fromStdString(shown.error())));
    }
  });
  m_show->hide();
  // Deletion is deferred because the click handler is still running inside this line. The strip's
  // destroyed handler then decides whether to hide.
  m_close = button(tr("Close"), [this] { deleteLater(); });
  m_close->hide();
  row->addWidget(m_text, 1);
  row->addWidget(m_bar);
  row->addWidget(m_cancel);
  row->addWidget(m_show);
  row->addWidget(m_close);
}

QPushButton* DownloadLine::button(const QString& text, std::function<void()> action) {
  auto* pressed = new QPushButton(text, this);
  // A click leaves the keyboard where it was; Tab still reaches the button.
  pressed->setFocusPolicy(Qt::TabFocus);
  // The action runs before focus returns to the page, so Close has already scheduled the line's
  // removal when the keyboard moves.
  connect(pressed, &QPushButton::clicked, this, [this, action = std::move(action)] {
    action();
    if (m_back_to_page) m_back_to_page();
  });
  return pressed;
}

// A known total switches the bar from busy to per mille, e.g. 512 of 2048 bytes gives 512 × 1000 /
// 2048 = 250. The product is computed in qint64 before the division. An unknown or zero total
// leaves the bar busy and shows only the received size.
void DownloadLine::progress(qint64 received, qint64 total) {
  if (total > 0) {
    // Per mille, so that a file of several GiB still fits the bar's int range.
    m_bar->setRange(0, 1000);
    m_bar->setValue(int(received * 1000 / total));
    m_text->setText(
        tr("Downloading %1 · %2 of %3").arg(m_name, size_text(received), size_text(total)));
  } else {
    m_text->setText(tr("Downloading %1 · %2").arg(m_name, size_text(received)));
  }
}

// The progress bar and Cancel give way to "Show in folder" and Close, and m_path is set so that
// the show button has a file to reveal.
void DownloadLine::finished(const QString& path) {
  m_path = path;
  m_text->setText(tr("Saved %1").arg(path));
  m_bar->hide();
  m_cancel->hide();
  m_show->show();
  m_close->show();
}

// A failed line offers only Close, since there is no file to show. Its text is turned red.
void DownloadLine::failed(const QString& message) {
  m_text->setText(tr("Download of %1 failed: %2").arg(m_name, message));
  m_text->setStyleSheet(QStringLiteral("color: #b3261e;"));
  m_bar->hide();
  m_cancel->hide();
  m_close->show();
}

// The strip starts hidden and appears only when add() gives it its first line.
DownloadBar::DownloadBar(QWidget* page, QWidget* parent) : QWidget(parent), m_page(page) {
  setObjectName(QStringLiteral("download-bar"));
  m_lines = new QVBoxLayout(this);
  m_lines->setContentsMargins(0, 0, 0, 0);
  m_lines->setSpacing(0);
  hide();
}

// The page is held through a guarded pointer, so a line's buttons do nothing to the focus once the
// page view is gone.
DownloadLine* DownloadBar::add(const QString& name, std::function<void()> cancel) {
  QPointer<QWidget> page = m_page;
  auto* line = new DownloadLine(
      name, std::move(cancel),
      [page] {
        if (page) page->setFocus(Qt::OtherFocusReason);
      },
      this);
  m_lines->addWidget(line);
  show();
  // The bar leaves the window once its last line is closed.
  connect(line, &QObject::destroyed, this, [this] {
    // The count is checked from the event loop instead of inside the destroyed signal, so it is
    // read after the line's destruction has run to its end.
    QTimer::singleShot(0, this, [this] {
      if (m_lines->count() == 0) hide();
    });
  });
  return line;
}

}  // namespace zavo::app
