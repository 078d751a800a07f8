#include "window/file_dialog.h"

#include <QFileDialog>
#include <QSettings>
#include <QWidget>

namespace tunelet::window {

QStringList NameFilters(std::string_view filter) {
  QStringList pieces;
  while (!filter.empty()) {
    const auto nul = filter.find('\0');
    const std::string_view piece = filter.substr(0, nul);
    pieces.append(QString::fromUtf8(piece.data(), static_cast<qsizetype>(piece.size())));
    if (nul == std::string_view::npos) break;
    filter.remove_prefix(nul + 1);
  }
  QStringList filters;
  for (qsizetype i = 0; i + 1 < pieces.size(); i += 2) {
    const QString& description = pieces[i];
    const QString& pattern = pieces[i + 1];
    if (description.isEmpty()) break;  // two NULs in a row end the list
    const QString shown = QLatin1Char('(') + pattern + QLatin1Char(')');
    filters.append(description.endsWith(shown) ? description : description + QLatin1Char(' ') + shown);
  }
  return filters;
}

std::string QtOpenFileDialog::Show(platform::WindowHandle owner, std::string_view filter,
                                   std::string_view title) {
  // The player writes no files and keeps nothing between runs: Qt's dialog would keep its history,
  // folder and view in ~/.config/QtProject.conf, shared with every other Qt program. A user scope
  // under /dev/null can be neither created nor read.
  for (const auto format : {QSettings::NativeFormat, QSettings::IniFormat}) {
    QSettings::setPath(format, QSettings::UserScope, QStringLiteral("/dev/null"));
  }
  // A fresh dialog every call: no name and no folder carried over from the last one.
  QFileDialog dialog(static_cast<QWidget*>(owner),
                     QString::fromUtf8(title.data(), static_cast<qsizetype>(title.size())));
  dialog.setOption(QFileDialog::DontUseNativeDialog, true);
  dialog.setOption(QFileDialog::ReadOnly, false);
  dialog.setAcceptMode(QFileDialog::AcceptOpen);
  dialog.setFileMode(QFileDialog::ExistingFile);
  dialog.setWindowModality(Qt::ApplicationModal);
  const QStringList filters = NameFilters(filter);
  dialog.setNameFilters(filters);
  if (!filters.isEmpty()) dialog.selectNameFilter(filters.first());
  if (dialog.exec() != QDialog::Accepted) return std::string();
  const QStringList chosen = dialog.selectedFiles();
  return chosen.isEmpty() ? std::string() : chosen.first().toStdString();
}

}  // namespace tunelet::window
