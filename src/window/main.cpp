// tunelet: the player window. It takes no command line; everything starts from the window's load.
#include <QApplication>
#include <QDBusConnection>

#include "window/application.h"
#include "window/file_dialog.h"
#include "window/first_paint.h"
#include "window/frm_tunelet.h"
#include "window/late_panel.h"
#include "window/lazy_media.h"
#include "window/message_boxes.h"
#include "window/minimise_to_tray.h"
#include "window/mpris.h"
#include "window/platform_choice.h"
#include "window/session_end.h"
#include "window/status_notifier_item.h"
#include "window/trace.h"
#include "window/tray_icon.h"

using namespace tunelet;

int main(int argc, char** argv) {
  if (!window::ChooseQtPlatform()) return 1;
  QApplication app(argc, argv);
  window::SetUpApplication(app);
  // Only the confirmed exit ends the program, never the last window closing or hiding.
  QApplication::setQuitOnLastWindowClosed(false);

  window::QtOpenFileDialog dialog;
  window::QtMessageBoxes qtBoxes;
  window::TracedMessageBoxes tracedBoxes(qtBoxes, window::TraceToStandardError);
  const bool trace = window::TraceEnabled();
  platform::MessageBoxes& boxes = trace ? static_cast<platform::MessageBoxes&>(tracedBoxes) : qtBoxes;

  window::LazyMediaCommands media;
  window::frmTunelet form(media, dialog, boxes);
  qtBoxes.SetWindow(form);
  if (trace) window::TraceControls(form.controls(), window::TraceToStandardError);

  // Before the tray icon: Qt chooses between the bus and X once, as its first icon is made.
  window::LatePanel latePanel(QDBusConnection::sessionBus());
  window::NotifyTrayIcon trayIcon(form, form.PopupEntries());
  form.SetNotificationArea(trayIcon);
  // The icon on a panel that Qt's icon cannot reach; it goes with the program.
  window::StatusNotifierItem ownItem(trayIcon, window::TraceToStandardError);
  latePanel.WhenLate([&ownItem] { ownItem.Register(QDBusConnection::sessionBus()); });
  window::MinimiseToTray minimise(
      form, [&ownItem] { return ownItem.Registered() || QSystemTrayIcon::isSystemTrayAvailable(); });
  window::SessionEnd sessionEnd({[&form] { return form.AskExit(); }, [&form] { form.EndNow(); }});

  form.FormLoad();
  // The desktop's media controls, once the window is loaded; without a session bus, nothing.
  window::MprisPlayer mpris(form.player(), form.controls(), form);
  mpris.Register(QDBusConnection::sessionBus());
  form.SetEndProgram([&mpris, &ownItem] {
    mpris.Unregister();
    ownItem.Unregister();
    QCoreApplication::exit(0);
  });
  window::ExitAfterFirstPaintWhenAsked(form);
  form.show();
  return app.exec();
}
