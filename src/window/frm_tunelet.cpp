#include "window/frm_tunelet.h"

#include <QAction>
#include <QCloseEvent>
#include <QCoreApplication>
#include <QLineEdit>
#include <QMenu>
#include <QMenuBar>

#include "window/menu_bar_style.h"
#include "window/picture_button.h"
#include "window/pictures.h"
#include "window/position_label.h"
#include "window/position_slider.h"
#include "window/repaint_batch.h"

namespace tunelet::window {
namespace {

QString Text(const std::string& text) { return QString::fromStdString(text); }

// Calls `show` with the property's value now and after every change.
template <class T, class Show>
void Bind(player::Property<T>& property, Show show) {
  show(property.Get());
  property.Listen(show);
}

void BindControl(player::Control& model, QWidget* widget) {
  Bind(model.Enabled, [widget](bool on) { widget->setEnabled(on); });
}

void BindControl(player::Control& model, QAction* action) {
  Bind(model.Enabled, [action](bool on) { action->setEnabled(on); });
  Bind(model.Checked, [action](bool on) { action->setChecked(on); });
}

void BindControl(player::Control& model, QObject* shown) {
  if (auto* menu = qobject_cast<QMenu*>(shown)) {
    QAction* entry = menu->menuAction();
    Bind(model.Enabled, [entry](bool on) { entry->setEnabled(on); });
    Bind(model.Visible, [entry](bool on) { entry->setVisible(on); });
  } else if (auto* action = qobject_cast<QAction*>(shown)) {
    BindControl(model, action);
  } else {
    BindControl(model, qobject_cast<QWidget*>(shown));
  }
}

void BindTimer(player::Timer& model, QTimer& timer) {
  // A QTimer at interval 0 would fire on every pass of the event loop; the model's does not tick.
  const auto update = [&model, &timer](auto&&) {
    if (model.Ticking()) {
      timer.start(model.Interval.Get());
    } else {
      timer.stop();
    }
  };
  model.Enabled.Listen(update);
  model.Interval.Listen(update);
  update(0);
}

// The client area: its size is the window's design size; nothing in it is laid out.
class ClientArea : public QWidget {
 public:
  using QWidget::QWidget;
  QSize sizeHint() const override { return {frmTunelet::kClientWidth, frmTunelet::kClientHeight}; }
};

}  // namespace

frmTunelet::frmTunelet(platform::MediaCommands& media, platform::OpenFileDialog& dialog,
                       platform::MessageBoxes& boxes)
    : QMainWindow(nullptr, Qt::Window | Qt::CustomizeWindowHint | Qt::WindowTitleHint |
                               Qt::WindowSystemMenuHint | Qt::WindowMinimizeButtonHint |
                               Qt::WindowCloseButtonHint),
      boxes_(boxes),
      endProgram_([] { QCoreApplication::exit(0); }) {
  setWindowTitle(QString::fromUtf8(kCaption));
  setWindowIcon(NoteIcon());
  CreateControls();
  CreateMenus();
  player_ = std::make_unique<player::Player>(media, dialog, boxes, controls_, static_cast<QWidget*>(this));
  BindModels();
  WireEvents();
  resize(kClientWidth, kClientHeight + menuBar()->heightForWidth(kClientWidth));
}

frmTunelet::~frmTunelet() = default;

void frmTunelet::CreateControls() {
  auto* client = new ClientArea(this);
  setCentralWidget(client);

  // Places and sizes in device-independent pixels, so that the layout scales with the screen.
  txtDispFpath = new QLineEdit(client);
  txtDispFpath->setGeometry(8, 0, 209, 18);
  txtDispFpath->setObjectName(QStringLiteral("txtDispFpath"));
  txtDispFpath->setAccessibleName(QString::fromUtf8("ファイルのパス"));

  const struct {
    PictureButton** button;
    Glyph glyph;
    int left;
    const char* name;
    const char* spoken;  // what a screen reader says: the popup twin's caption
  } buttons[] = {
      {&cmdPlay, Glyph::kPlay, 8, "cmdPlay", "再生"},
      {&cmdStop, Glyph::kStop, 32, "cmdStop", "停止"},
      {&cmdPause, Glyph::kPause, 56, "cmdPause", "一時停止"},
      {&cmdBack, Glyph::kBack, 80, "cmdBack", "巻き戻し"},
      {&cmdEnd, Glyph::kEnd, 104, "cmdEnd", "早送り"},
  };
  for (const auto& b : buttons) {
    *b.button = new PictureButton(b.glyph, client);
    (*b.button)->setGeometry(b.left, 24, pictures::kWidth, pictures::kHeight);
    (*b.button)->setObjectName(QLatin1String(b.name));
    (*b.button)->setAccessibleName(QString::fromUtf8(b.spoken));
  }

  lblDispDatalength = new PositionLabel(client);
  lblDispDatalength->setGeometry(136, 40, 81, 17);
  lblDispDatalength->setFocusPolicy(Qt::NoFocus);
  lblDispDatalength->setObjectName(QStringLiteral("lblDispDatalength"));

  slrTimeBar = new PositionSlider(client);
  slrTimeBar->setGeometry(0, 72, kClientWidth, 17);
  slrTimeBar->setObjectName(QStringLiteral("slrTimeBar"));
  slrTimeBar->setAccessibleName(QString::fromUtf8("再生位置"));
  // A screen reader speaks the bar's bare value, which is the device's position.
  slrTimeBar->setAccessibleDescription(QString::fromUtf8("値は再生位置をミリ秒で表します"));

  // Nothing is drawn here: the notification-area icon of this system needs no receiving window.
  picTrayIcon = new QWidget(client);
  picTrayIcon->setGeometry(72, 64, 25, 9);
  picTrayIcon->setFocusPolicy(Qt::NoFocus);
  picTrayIcon->setObjectName(QStringLiteral("picTrayIcon"));
  picTrayIcon->hide();

  setTabOrder(cmdPlay, cmdStop);
  setTabOrder(cmdStop, cmdBack);
  setTabOrder(cmdBack, txtDispFpath);
  setTabOrder(txtDispFpath, cmdPause);
  setTabOrder(cmdPause, slrTimeBar);
  setTabOrder(slrTimeBar, cmdEnd);
}

void frmTunelet::CreateMenus() {
  QMenuBar* bar = menuBar();
  auto* barStyle = new MenuBarStyle;
  barStyle->setParent(bar);
  bar->setStyle(barStyle);

  mnuFile = bar->addMenu(QString::fromUtf8("ファイル(&F)"));
  mnuFopen = mnuFile->addAction(QString::fromUtf8("開く(&O)"));
  mnuPlayOption = bar->addMenu(QString::fromUtf8("オプション(&C)"));
  mnuRepeat = mnuPlayOption->addAction(QString::fromUtf8("反復再生(&R)"));
  mnuRepeat->setCheckable(true);
  // A command on the bar itself, with no drop-down.
  mnuEnd = bar->addAction(QString::fromUtf8("終了(&E)"));

  // Never on the bar: its entries are seen only as the notification-area popup.
  mnuPop = new QMenu(QString::fromUtf8("ポップメニュー"), this);
  mnuPop->setObjectName(QStringLiteral("mnuPop"));
  // Each entry carries its control's name, by which the models are bound to it.
  const auto entry = [this](const char* text, const char* name) {
    QAction* action = mnuPop->addAction(QString::fromUtf8(text));
    action->setObjectName(QLatin1String(name));
    return action;
  };
  mnuPlay = entry("再生", "mnuPlay");
  mnuStop = entry("停止", "mnuStop");
  mnuPause = entry("一時停止", "mnuPause");
  mnuBack = entry("巻き戻し", "mnuBack");
  mnuFF = entry("早送り", "mnuFF");
  mnuPEnd = entry("終了", "mnuPEnd");
  mnuClose = entry("閉じる", "mnuClose");
}

QList<QAction*> frmTunelet::PopupEntries() const { return mnuPop->actions(); }

void frmTunelet::BindModels() {
  player::Controls& c = controls_;
  Bind(c.txtDispFpath.Text, [this](const std::string& text) {
    if (txtDispFpath->text().toStdString() != text) txtDispFpath->setText(Text(text));
  });
  c.txtDispFpath.FocusRequests.Listen([this](int) { txtDispFpath->setFocus(Qt::OtherFocusReason); });
  Bind(c.lblDispDatalength.Caption,
       [this](const std::string& text) { lblDispDatalength->setText(Text(text)); });

  Bind(c.slrTimeBar.Max, [this](int max) { slrTimeBar->setMaximum(max); });
  Bind(c.slrTimeBar.Value, [this](int value) { slrTimeBar->setValue(value); });
  Bind(c.slrTimeBar.Enabled, [this](bool on) { slrTimeBar->setEnabled(on); });

  // Each transport control is shown on the widget or menu entry that carries its name.
  for (const auto& [member, name] : player::kTransportControls) {
    BindControl(c.*member, findChild<QObject*>(QLatin1String(name)));
  }
  BindControl(c.mnuRepeat, mnuRepeat);
  BindControl(c.mnuClose, mnuClose);

  BindTimer(c.tmrTimer, tmrTimer);
  BindTimer(c.tmrRepeat, tmrRepeat);
}

void frmTunelet::WireEvents() {
  player::Player& p = *player_;
  // The one way back from the widgets to the models: what the user types or drags.
  connect(txtDispFpath, &QLineEdit::textEdited,
          [this](const QString& text) { controls_.txtDispFpath.Text = text.toStdString(); });
  connect(slrTimeBar, &QSlider::valueChanged, [this](int value) { controls_.slrTimeBar.SetValue(value); });

  // The event table: one row per event, each running one operation.
  connect(cmdPlay, &QAbstractButton::clicked, [&p] { p.Play(); });
  connect(cmdStop, &QAbstractButton::clicked, [&p] { p.Stop(); });
  connect(cmdPause, &QAbstractButton::clicked, [&p] { p.Pause(); });
  connect(cmdBack, &QAbstractButton::clicked, [&p] { p.RewindToStart(); });
  connect(cmdEnd, &QAbstractButton::clicked, [&p] { p.SeekToEnd(); });
  connect(mnuFopen, &QAction::triggered, [&p] { p.OpenFile(); });
  connect(mnuRepeat, &QAction::triggered, [this, &p] {
    // The action has already flipped its own check mark; the model decides it.
    mnuRepeat->setChecked(controls_.mnuRepeat.Checked.Get());
    p.ToggleRepeat();
  });
  connect(mnuEnd, &QAction::triggered, [this] { AskExit(); });
  connect(mnuPlay, &QAction::triggered, [&p] { p.Play(); });
  connect(mnuStop, &QAction::triggered, [&p] { p.Stop(); });
  connect(mnuPause, &QAction::triggered, [&p] { p.Pause(); });
  connect(mnuBack, &QAction::triggered, [&p] { p.RewindToStartFromPopup(); });
  connect(mnuFF, &QAction::triggered, [&p] { p.SeekToEnd(); });
  connect(mnuPEnd, &QAction::triggered, [this] { AskExit(); });
  connect(mnuClose, &QAction::triggered, [&p] { p.ClosePopup(); });
  connect(slrTimeBar, &PositionSlider::Pressed, [&p] { p.SliderPress(); });
  connect(slrTimeBar, &PositionSlider::Released, [&p] { p.SliderRelease(); });
  connect(slrTimeBar, &PositionSlider::Clicked, [&p] { p.SliderClick(); });
  connect(&tmrTimer, &QTimer::timeout, [&p] {
    const RepaintBatch batch;
    p.PositionTick();
  });
  connect(&tmrRepeat, &QTimer::timeout, [&p] { p.RepeatTick(); });
}

void frmTunelet::FormLoad() {
  notificationArea_->Add();
  player_->ResetPlayer();
}

bool frmTunelet::AskExit() {
  const auto answer =
      boxes_.Show("プログラムを終了しますか？", "終了確認", platform::MessageBoxStyle::kYesNo);
  if (answer != platform::MessageBoxAnswer::kYes) return false;
  EndNow();
  return true;
}

void frmTunelet::EndNow() {
  if (ended_) return;
  ended_ = true;
  player_->StopForExit();
  notificationArea_->Remove();
  // No tick may run between the confirmation and the end of the program.
  tmrTimer.stop();
  tmrRepeat.stop();
  endProgram_();
}

void frmTunelet::changeEvent(QEvent* event) {
  QMainWindow::changeEvent(event);
  // Window managers that ignore the missing maximise button still get the window back at its size.
  if (event->type() == QEvent::WindowStateChange && isMaximized()) {
    QTimer::singleShot(0, this, [this] { setWindowState(windowState() & ~Qt::WindowMaximized); });
  }
}

void frmTunelet::closeEvent(QCloseEvent* event) {
  if (ended_ || AskExit()) {
    event->accept();
  } else {
    event->ignore();
  }
}

}  // namespace tunelet::window
