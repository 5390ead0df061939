#include "download_bar.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QLocale>
#include <QProgressBar>
#include <QPushButton>
#include <QTimer>
#include <QVBoxLayout>

#include "zavo/nas.h"

namespace zavo::app {
namespace {

QString size_text(qint64 bytes) {
  return QLocale().formattedDataSize(bytes, 1, QLocale::DataSizeTraditionalFormat);
}

}  // namespace

DownloadLine::DownloadLine(const QString& name, std::function<void()> cancel, QWidget* parent)
    : QWidget(parent), m_name(name) {
  setObjectName(QStringLiteral("download-line"));
  auto* row = new QHBoxLayout(this);
  row->setContentsMargins(12, 4, 12, 4);
  m_text = new QLabel(tr("Downloading %1…").arg(name), this);
  m_text->setObjectName(QStringLiteral("download-text"));
  m_bar = new QProgressBar(this);
  m_bar->setRange(0, 0);  // busy until the size is known
  m_bar->setMaximumWidth(260);
  m_cancel = new QPushButton(tr("Cancel"), this);
  m_show = new QPushButton(tr("Show in folder"), this);
  m_show->hide();
  m_close = new QPushButton(tr("Close"), this);
  m_close->hide();
  row->addWidget(m_text, 1);
  row->addWidget(m_bar);
  row->addWidget(m_cancel);
  row->addWidget(m_show);
  row->addWidget(m_close);
  connect(m_cancel, &QPushButton::clicked, this, [cancel = std::move(cancel)] { cancel(); });
  connect(m_show, &QPushButton::clicked, this, [this] {
    if (auto shown = nas::reveal_local_file(m_path.toStdString()); !shown) {
      m_text->setText(tr("Saved %1, but the file manager did not start: %2")
                          .arg(m_path, QString::fromStdString(shown.error())));
    }
  });
  connect(m_close, &QPushButton::clicked, this, &QObject::deleteLater);
}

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

void DownloadLine::finished(const QString& path) {
  m_path = path;
  m_text->setText(tr("Saved %1").arg(path));
  m_bar->hide();
  m_cancel->hide();
  m_show->show();
  m_close->show();
}

void DownloadLine::failed(const QString& message) {
  m_text->setText(tr("Download of %1 failed: %2").arg(m_name, message));
  m_text->setStyleSheet(QStringLiteral("color: #b3261e;"));
  m_bar->hide();
  m_cancel->hide();
  m_close->show();
}

DownloadBar::DownloadBar(QWidget* parent) : QWidget(parent) {
  setObjectName(QStringLiteral("download-bar"));
  m_lines = new QVBoxLayout(this);
  m_lines->setContentsMargins(0, 0, 0, 0);
  m_lines->setSpacing(0);
  hide();
}

DownloadLine* DownloadBar::add(const QString& name, std::function<void()> cancel) {
  auto* line = new DownloadLine(name, std::move(cancel), this);
  m_lines->addWidget(line);
  show();
  // The bar leaves the window once its last line is closed.
  connect(line, &QObject::destroyed, this, [this] {
    QTimer::singleShot(0, this, [this] {
      if (m_lines->count() == 0) hide();
    });
  });
  return line;
}

}  // namespace zavo::app
