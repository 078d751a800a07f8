#include "window/application.h"

#include <QApplication>
#include <QLibraryInfo>
#include <QTranslator>

#include "window/pictures.h"

namespace tunelet::window {

void SetUpApplication(QApplication& app) {
  QCoreApplication::setApplicationName(QStringLiteral("tunelet"));
  // The program's own version, which stayed at 1.00 while the caption and the releases moved on.
  QCoreApplication::setApplicationVersion(QStringLiteral("1.00"));
  QGuiApplication::setDesktopFileName(QStringLiteral("tunelet"));
  QApplication::setWindowIcon(NoteIcon());
  auto* translator = new QTranslator(&app);
  // Without the translations installed the boxes still work, in English.
  if (translator->load(QStringLiteral("qtbase_ja"), QLibraryInfo::path(QLibraryInfo::TranslationsPath))) {
    QCoreApplication::installTranslator(translator);
  }
}

}  // namespace tunelet::window
