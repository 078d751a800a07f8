#include "window/tray_icon.h"

#include <QApplication>
#include <QEvent>
#include <QTimer>

#include "window/platform_choice.h"

namespace tunelet::window {

TrayAction TrayActionFor(QSystemTrayIcon::ActivationReason reason) {
  // Context is Qt's right press: the context menu is already popping by itself, showing it again
  // here would show it twice. DoubleClick is the second press of a double click, whose first press
  // arrived as Trigger.
  return reason == QSystemTrayIcon::Trigger ? TrayAction::kShowWindow : TrayAction::kNothing;
}

void ShowNormal(QWidget& window) {
  window.setVisible(true);
  window.setWindowState(window.windowState() &
                        ~(Qt::WindowMinimized | Qt::WindowMaximized | Qt::WindowFullScreen));
  // A Wayland client cannot undo a minimise; asking for the focus makes the compositor bring it back.
  if (IsWaylandPlatform(QGuiApplication::platformName().toStdString())) {
    window.raise();
    window.activateWindow();
  }
}

bool ModalBoxUp() { return QApplication::activeModalWidget() != nullptr; }

NotifyTrayIcon::NotifyTrayIcon(QWidget& window, const QList<QAction*>& entries, std::function<bool()> blocked)
    : window_(window), blocked_(std::move(blocked)) {
  popup_.addActions(entries);
  icon_.setContextMenu(&popup_);
  QObject::connect(&icon_, &QSystemTrayIcon::activated, this, &NotifyTrayIcon::OnActivated);
  // Qt pops the context menu before it reports the press, so a popup under a box is closed again
  // right away instead.
  QObject::connect(&popup_, &QMenu::aboutToShow, this, [this] {
    if (blocked_()) QTimer::singleShot(0, &popup_, &QMenu::close);
  });
  // A StatusNotifierItem panel draws the menu itself and reaches an entry over com.canonical.dbusmenu,
  // which Qt turns into a queued call of the entry's trigger: that call is dropped under a box.
  for (QAction* entry : entries) entry->installEventFilter(this);
}

bool NotifyTrayIcon::eventFilter(QObject* watched, QEvent* event) {
  return event->type() == QEvent::MetaCall && popup_.actions().contains(watched) && blocked_();
}

void NotifyTrayIcon::Add() {
  icon_.setIcon(window_.windowIcon());
  icon_.setToolTip(QString::fromUtf8(kTip));
  icon_.show();
}

void NotifyTrayIcon::Remove() { icon_.hide(); }

void NotifyTrayIcon::OnActivated(QSystemTrayIcon::ActivationReason reason) {
  if (blocked_()) return;
  if (TrayActionFor(reason) == TrayAction::kShowWindow) ShowNormal(window_);
}

}  // namespace tunelet::window
