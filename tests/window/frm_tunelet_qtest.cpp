// The player window: its design state, the event table, the position bar, focus, access keys and
// the exit question, over recording stand-ins for the device, the dialog and the boxes.
#include <QAccessible>
#include <QFontDatabase>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QMenuBar>
#include <QToolButton>
#include <QtTest>
#include <functional>

#include "window/picture_button.h"
#include "window/position_label.h"
#include "window/position_slider.h"
#include "window_harness.h"

using namespace tunelet;
using platform::MessageBoxAnswer;
using tunelet::testing::WindowHarness;
using Commands = std::vector<std::string>;

namespace {

QStringList Titles(QMenuBar* bar) {
  QStringList titles;
  for (QAction* action : bar->actions()) {
    if (action->isVisible()) titles.append(action->text());
  }
  return titles;
}

void Tick(QTimer& timer) {
  // What a tick of the running timer delivers, without waiting for its interval.
  QVERIFY(timer.isActive());
  QTimerEvent tick(timer.timerId());
  QCoreApplication::sendEvent(&timer, &tick);
}

void ShowActive(QWidget& window) {
  window.show();
  window.activateWindow();
  QVERIFY(QTest::qWaitForWindowActive(&window));
}

std::string ToString(const Commands& commands) {
  std::string text;
  for (const auto& c : commands) text += "[" + c + "]";
  return text;
}

}  // namespace

class FrmTuneletTest : public QObject {
  Q_OBJECT

 private slots:
  void TheDesignStateAfterLoadIsEmptyWithTheTransportDisabled() {
    WindowHarness h;
    h.form.FormLoad();
    auto& f = h.form;
    QCOMPARE(f.windowTitle(), QString::fromUtf8("ちゅーれっとVer1.03"));
    QCOMPARE(f.txtDispFpath->text(), QString());
    QVERIFY(!f.txtDispFpath->isReadOnly());
    QCOMPARE(f.lblDispDatalength->text(), QString());
    for (QWidget* w : std::initializer_list<QWidget*>{f.cmdPlay, f.cmdStop, f.cmdPause, f.cmdBack, f.cmdEnd,
                                                      f.slrTimeBar}) {
      QVERIFY2(!w->isEnabled(), qPrintable(w->objectName()));
    }
    for (QAction* a : f.PopupEntries().mid(0, 6)) QVERIFY2(!a->isEnabled(), qPrintable(a->text()));
    QVERIFY(!f.mnuRepeat->isChecked());
    QVERIFY(!f.tmrTimer.isActive());
    QVERIFY(!f.tmrRepeat.isActive());
    QVERIFY(f.picTrayIcon->isHidden());
    QCOMPARE(Titles(f.menuBar()),
             (QStringList{QString::fromUtf8("ファイル(&F)"), QString::fromUtf8("オプション(&C)"),
                          QString::fromUtf8("終了(&E)")}));
    QCOMPARE(f.mnuEnd->menu(), nullptr);
    QCOMPARE(f.mnuFile->actions(), QList<QAction*>{f.mnuFopen});
    QCOMPARE(f.mnuPlayOption->actions(), QList<QAction*>{f.mnuRepeat});
    QVERIFY(f.mnuRepeat->isCheckable());
    QStringList popup;
    for (QAction* a : f.PopupEntries()) {
      popup.append(a->text());
      QVERIFY(a->shortcut().isEmpty());
    }
    QCOMPARE(popup, QString::fromUtf8("再生 停止 一時停止 巻き戻し 早送り 終了 閉じる").split(' '));
    QVERIFY(!f.menuBar()->actions().contains(f.mnuPop->menuAction()));
    // The first five commands sent are the reset's, after the icon was added.
    QCOMPARE(h.media.sent, (Commands{"tray add", "stop MIDIFILE", "close MIDIFILE"}));
  }

  void EveryControlHasItsPlaceAndSizeAndKeepsItOnResize() {
    WindowHarness h;
    h.form.FormLoad();
    ShowActive(h.form);
    auto& f = h.form;
    QCOMPARE(f.centralWidget()->size(), QSize(224, 95));
    QCOMPARE(f.centralWidget()->geometry().top(), f.menuBar()->geometry().bottom() + 1);
    const struct {
      QWidget* control;
      QRect place;
    } cases[] = {
        {f.txtDispFpath, {8, 0, 209, 18}},
        {f.cmdPlay, {8, 24, 25, 40}},
        {f.cmdStop, {32, 24, 25, 40}},
        {f.cmdPause, {56, 24, 25, 40}},
        {f.cmdBack, {80, 24, 25, 40}},
        {f.cmdEnd, {104, 24, 25, 40}},
        {f.lblDispDatalength, {136, 40, 81, 17}},
        {f.slrTimeBar, {0, 72, 224, 17}},
        {f.picTrayIcon, {72, 64, 25, 9}},
    };
    for (const QSize size : {QSize(), QSize(400, 300), QSize(120, 90)}) {
      if (size.isValid()) {
        f.resize(size);
        QCoreApplication::processEvents();
      }
      for (const auto& c : cases) {
        QCOMPARE(c.control->geometry(), c.place);
        QVERIFY2(c.control->toolTip().isEmpty(), qPrintable(c.control->objectName()));
      }
    }
    QVERIFY(f.toolTip().isEmpty());
    const Qt::WindowFlags flags = f.windowFlags();
    QVERIFY(flags & Qt::WindowMinimizeButtonHint);
    QVERIFY(!(flags & Qt::WindowMaximizeButtonHint));
    QVERIFY(flags & Qt::WindowCloseButtonHint);
  }

  // Each picture button by its popup twin; the path box and the position bar by what they hold.
  void AScreenReaderNamesEachControl() {
    WindowHarness h;
    h.form.FormLoad();
    auto& f = h.form;
    const struct {
      QWidget* control;
      QAccessible::Role role;
      const char* name;
      const char* description;
    } cases[] = {
        {f.cmdPlay, QAccessible::Button, "再生", ""},
        {f.cmdStop, QAccessible::Button, "停止", ""},
        {f.cmdPause, QAccessible::Button, "一時停止", ""},
        {f.cmdBack, QAccessible::Button, "巻き戻し", ""},
        {f.cmdEnd, QAccessible::Button, "早送り", ""},
        {f.txtDispFpath, QAccessible::EditableText, "ファイルのパス", ""},
        {f.slrTimeBar, QAccessible::Slider, "再生位置", "値は再生位置をミリ秒で表します"},
    };
    for (const auto& c : cases) {
      QAccessibleInterface* control = QAccessible::queryAccessibleInterface(c.control);
      QVERIFY2(control != nullptr, qPrintable(c.control->objectName()));
      QCOMPARE(control->role(), c.role);
      QCOMPARE(control->text(QAccessible::Name), QString::fromUtf8(c.name));
      QCOMPARE(control->text(QAccessible::Description), QString::fromUtf8(c.description));
      QVERIFY(c.control->toolTip().isEmpty());
    }
  }

  // At 96 dpi, as the platform's default sans (DejaVu Sans on Debian) and as the Japanese font the
  // set-up installs, every text up to 10 hours stands whole in the label's 81 pixels.
  void ThePositionLabelShowsEveryTextUpToTenHoursWhole() {
    const QFont platformFont = QApplication::font();
    const char* texts[] = {"0/3000",          "221627/240000",     "0/240000",
                           "3599999/3600000", "35999999/36000000", "0/36000000"};
    for (const char* family : {"DejaVu Sans", "VL Gothic"}) {
      if (!QFontDatabase::hasFamily(QString::fromUtf8(family))) {
        QFAIL(qPrintable(QStringLiteral("font %1 missing (scripts/setup installs it)").arg(family)));
      }
      // As the platform's font, at the size of Qt's default font on X11 desktops, before the window exists.
      QApplication::setFont(QFont(QString::fromUtf8(family), 9));
      WindowHarness h;
      h.form.FormLoad();
      auto* label = static_cast<window::PositionLabel*>(h.form.lblDispDatalength);
      QCOMPARE(label->logicalDpiX(), 96);
      QCOMPARE(QFontInfo(label->font()).family(), QString::fromUtf8(family));
      for (const char* text : texts) {
        h.form.controls().lblDispDatalength.Caption = text;
        QCOMPARE(label->text(), QString::fromUtf8(text));
        const QFont drawn = label->DrawnFont();
        QCOMPARE(QFontInfo(drawn).family(), QString::fromUtf8(family));
        QVERIFY(drawn.pointSizeF() >= window::PositionLabel::kSmallestPointSize);
        const int width = QFontMetrics(drawn, label).horizontalAdvance(label->text());
        QVERIFY2(width <= label->contentsRect().width(), qPrintable(QStringLiteral("%1 in %2 at %3 pt: %4 px")
                                                                        .arg(text, family)
                                                                        .arg(drawn.pointSizeF())
                                                                        .arg(width)));
        if (QFontMetrics(label->font(), label).horizontalAdvance(label->text()) <=
            label->contentsRect().width()) {
          QCOMPARE(drawn, label->font());  // a text that fits keeps the label's own font
        } else {
          // The largest size that fits: a quarter point more would not.
          QFont larger = drawn;
          larger.setPointSizeF(drawn.pointSizeF() + 0.25);
          QVERIFY2(
              QFontMetricsF(larger, label).horizontalAdvance(label->text()) > label->contentsRect().width(),
              qPrintable(QStringLiteral("%1 in %2 at %3 pt").arg(text, family).arg(drawn.pointSizeF())));
        }
      }
      QCOMPARE(label->geometry(), QRect(136, 40, 81, 17));
    }
    QApplication::setFont(platformFont);
  }

  // Ten times a second while playing: the tick repaints the label's text and the bar, nothing else, and
  // a tick that changes nothing repaints nothing.
  void ThePositionTickRepaintsOnlyTheLabelAndTheBar() {
    WindowHarness h;
    h.Load();
    ShowActive(h.form);
    h.form.cmdPlay->click();
    auto& f = h.form;
    struct Painted : QObject {
      QWidget* form = nullptr;
      QSet<QObject*> widgets;
      QRegion region;  // in the form's coordinates
      bool eventFilter(QObject* watched, QEvent* event) override {
        auto* widget = qobject_cast<QWidget*>(watched);
        if (event->type() == QEvent::Paint && widget != nullptr &&
            (widget == form || form->isAncestorOf(widget))) {
          widgets.insert(widget);
          const QRegion local = static_cast<QPaintEvent*>(event)->region();
          region += local.translated(widget->mapTo(form, QPoint(0, 0)));
        }
        return false;
      }
    } painted;
    painted.form = &f;
    QTest::qWait(100);  // the paints of showing and pressing Play are over
    qApp->installEventFilter(&painted);
    const QRegion allowed =
        QRegion(QRect(f.lblDispDatalength->mapTo(&f, QPoint(0, 0)), f.lblDispDatalength->size())) +
        QRect(f.slrTimeBar->mapTo(&f, QPoint(0, 0)), f.slrTimeBar->size());
    std::string last;
    // 1621 leaves the thumb on its pixel: the label alone is repainted, before the tick returns, with
    // no request left to the event loop.
    for (const char* position : {"1520", "1620", "1620", "1621"}) {
      painted.widgets.clear();
      painted.region = QRegion();
      h.media.Reply(tunelet::testing::kStatusPosition, position);
      Tick(f.tmrTimer);
      const bool labelAlone = std::string_view(position) == "1621";
      if (labelAlone)
        QVERIFY2(painted.widgets == QSet<QObject*>{f.lblDispDatalength}, "the label alone, at once");
      QTest::qWait(50);
      QCOMPARE(f.lblDispDatalength->text(), QString::fromLatin1(position) + "/5000");
      if (position == last) {
        QVERIFY2(painted.widgets.isEmpty(), "a tick that changes nothing repaints nothing");
        continue;
      }
      last = position;
      QVERIFY2(painted.widgets.contains(f.lblDispDatalength) &&
                   painted.widgets.contains(f.slrTimeBar) != labelAlone,
               position);
      QVERIFY2((painted.region - allowed).isEmpty(),
               qPrintable(QStringLiteral("%1: repainted outside the label and the bar").arg(position)));
      for (QObject* widget : painted.widgets) {
        const bool mine = widget == f.lblDispDatalength || widget == f.slrTimeBar ||
                          static_cast<QWidget*>(widget)->isAncestorOf(f.lblDispDatalength);
        QVERIFY2(mine, qPrintable(widget->objectName() + " " + widget->metaObject()->className()));
      }
    }
    qApp->removeEventFilter(&painted);
  }

  void AMaximisedWindowGoesBackToItsSize() {
    WindowHarness h;
    h.form.FormLoad();
    ShowActive(h.form);
    h.form.setWindowState(Qt::WindowMaximized);
    QVERIFY(tunelet::testing::WaitFor([&] { return !h.form.isMaximized(); }));
  }

  void TheMenuBarShowsAllThreeTitlesAtTheDesignWidth() {
    WindowHarness h;
    h.form.FormLoad();
    ShowActive(h.form);
    QMenuBar* bar = h.form.menuBar();
    QCOMPARE(bar->width(), 224);
    // Qt's overflow button shows when a title does not fit.
    for (auto* button : bar->findChildren<QToolButton*>()) QVERIFY(!button->isVisible());
    int right = -1;
    for (QAction* title : bar->actions()) {
      if (!title->isVisible()) continue;
      const QRect place = bar->actionGeometry(title);
      QVERIFY2(!place.isEmpty(), qPrintable(title->text()));
      QVERIFY2(place.left() > right && place.right() < bar->width(), qPrintable(title->text()));
      QCOMPARE(place.top(), bar->actionGeometry(bar->actions().first()).top());
      right = place.right();
    }
  }

  // Each row of the event table, on a loaded window: what reaches the device and the controls.
  void EveryEventRunsItsOperation() {
    const struct {
      const char* event;
      std::function<void(WindowHarness&)> act;
      Commands sent;
      std::function<bool(WindowHarness&)> after;
    } cases[] = {
        {"cmdPlay click",
         [](auto& h) { h.form.cmdPlay->click(); },
         {"Play MIDIFILE"},
         [](auto& h) { return h.form.tmrTimer.isActive() && h.form.tmrTimer.interval() == 100; }},
        {"cmdStop click",
         [](auto& h) { h.form.cmdStop->click(); },
         {"Stop MIDIFILE", "Close MIDIFILE"},
         nullptr},
        {"cmdPause click", [](auto& h) { h.form.cmdPause->click(); }, {"Pause MIDIFILE"}, nullptr},
        {"cmdBack click",
         [](auto& h) { h.form.cmdBack->click(); },
         {"Seek MIDIFILE to Start"},
         [](auto& h) { return h.form.lblDispDatalength->text() == "0/5000"; }},
        {"cmdEnd click",
         [](auto& h) { h.form.cmdEnd->click(); },
         {"Seek MIDIFILE to End"},
         [](auto& h) {
           return h.form.slrTimeBar->value() == 5000 && h.form.lblDispDatalength->text() == "5000/5000";
         }},
        {"mnuFopen click, cancelled",
         [](auto& h) { h.form.mnuFopen->trigger(); },
         {"stop MIDIFILE", "close MIDIFILE"},
         [](auto& h) { return h.dialog.calls.size() == 2 && h.form.txtDispFpath->text().isEmpty(); }},
        {"mnuRepeat click",
         [](auto& h) { h.form.mnuRepeat->trigger(); },
         {},
         [](auto& h) {
           return h.form.mnuRepeat->isChecked() && h.form.tmrRepeat.isActive() &&
                  h.form.tmrRepeat.interval() == 1000;
         }},
        {"mnuEnd click, No",
         [](auto& h) { h.form.mnuEnd->trigger(); },
         {"box 終了確認"},
         [](auto& h) { return h.ends == 0; }},
        {"mnuPlay click",
         [](auto& h) { h.form.mnuPlay->trigger(); },
         {"Play MIDIFILE"},
         [](auto& h) { return h.form.tmrTimer.isActive(); }},
        {"mnuStop click",
         [](auto& h) { h.form.mnuStop->trigger(); },
         {"Stop MIDIFILE", "Close MIDIFILE"},
         nullptr},
        {"mnuPause click", [](auto& h) { h.form.mnuPause->trigger(); }, {"Pause MIDIFILE"}, nullptr},
        {"mnuBack click",
         [](auto& h) { h.form.mnuBack->trigger(); },
         {"Seek MIDIFILE to Start"},
         [](auto& h) { return !h.form.mnuPop->menuAction()->isEnabled(); }},
        {"mnuFF click", [](auto& h) { h.form.mnuFF->trigger(); }, {"Seek MIDIFILE to End"}, nullptr},
        {"mnuPEnd click, No",
         [](auto& h) { h.form.mnuPEnd->trigger(); },
         {"box 終了確認"},
         [](auto& h) { return h.ends == 0; }},
        {"mnuClose click",
         [](auto& h) { h.form.mnuClose->trigger(); },
         {},
         [](auto& h) { return !h.form.mnuPop->menuAction()->isEnabled() && h.form.mnuPlay->isEnabled(); }},
        {"slrTimeBar right press",
         [](auto& h) {
           h.form.cmdPlay->click();
           h.media.Take();
           QTest::mousePress(h.form.slrTimeBar, Qt::RightButton, {}, QPoint(100, 8));
         },
         {},
         [](auto& h) { return !h.form.tmrTimer.isActive() && !h.form.controls().tmrTimer.Enabled.Get(); }},
        {"slrTimeBar right release",
         [](auto& h) {
           h.form.cmdPlay->click();
           QTest::mousePress(h.form.slrTimeBar, Qt::RightButton, {}, QPoint(100, 8));
           h.media.Take();
           QTest::mouseRelease(h.form.slrTimeBar, Qt::RightButton, {}, QPoint(100, 8));
         },
         {},
         [](auto& h) { return h.form.tmrTimer.isActive(); }},
        {"slrTimeBar click",
         [](auto& h) {
           // A range of 0..2 puts the bar's middle on one value whatever the style's margins.
           h.Load("/music/short.wav", "2");
           QTest::mouseClick(h.form.slrTimeBar, Qt::LeftButton, {}, h.form.slrTimeBar->rect().center());
         },
         {"Seek MIDIFILE to 1"},
         [](auto& h) { return h.form.lblDispDatalength->text() == "1/2"; }},
        {"tmrTimer tick",
         [](auto& h) {
           h.form.cmdPlay->click();
           h.media.Take();
           h.media.Reply(tunelet::testing::kStatusPosition, "1520");
           Tick(h.form.tmrTimer);
         },
         {"status MIDIFILE position"},
         [](auto& h) {
           return h.form.lblDispDatalength->text() == "1520/5000" && h.form.slrTimeBar->value() == 1520;
         }},
        {"tmrRepeat tick",
         [](auto& h) {
           h.form.mnuRepeat->trigger();
           h.media.Reply(tunelet::testing::kStatusMode, "stopped");
           Tick(h.form.tmrRepeat);
         },
         {"Status MIDIFILE mode", "Seek MIDIFILE to Start", "play MIDIFILE"},
         nullptr},
        {"close request, No",
         [](auto& h) { QVERIFY(!h.form.close()); },
         {"box 終了確認"},
         [](auto& h) { return h.form.isVisible() && h.ends == 0; }},
    };
    for (const auto& c : cases) {
      WindowHarness h;
      h.Load();
      ShowActive(h.form);
      h.media.Take();
      c.act(h);
      QCoreApplication::processEvents();
      QVERIFY2(h.media.sent == c.sent, qPrintable(QString::fromUtf8(c.event) + ": " +
                                                  QString::fromStdString(ToString(h.media.sent))));
      if (c.after) QVERIFY2(c.after(h), c.event);
    }
  }

  void TheExitQuestionOnEachRouteEndsOnlyOnYes() {
    const struct {
      const char* route;
      std::function<void(WindowHarness&)> ask;
    } routes[] = {
        {"close request", [](auto& h) { h.form.close(); }},
        {"mnuEnd", [](auto& h) { h.form.mnuEnd->trigger(); }},
        {"mnuPEnd", [](auto& h) { h.form.mnuPEnd->trigger(); }},
    };
    for (const auto& route : routes) {
      for (const auto answer : {MessageBoxAnswer::kYes, MessageBoxAnswer::kNo}) {
        WindowHarness h;
        h.Load();
        ShowActive(h.form);
        h.form.cmdPlay->click();
        h.form.mnuRepeat->trigger();
        h.media.Take();
        h.boxes.answer = answer;
        route.ask(h);
        QCoreApplication::processEvents();
        QCOMPARE(h.boxes.shown.size(), size_t{1});
        QCOMPARE(h.boxes.shown[0].prompt, std::string("プログラムを終了しますか？"));
        QCOMPARE(h.boxes.shown[0].style, platform::MessageBoxStyle::kYesNo);
        const bool yes = answer == MessageBoxAnswer::kYes;
        const Commands expected =
            yes ? Commands{"box 終了確認", "Stop MIDIFILE", "Close MIDIFILE", "tray remove"}
                : Commands{"box 終了確認"};
        QVERIFY2(h.media.sent == expected, route.route);
        QCOMPARE(h.ends, yes ? 1 : 0);
        // After Yes no tick may run; after No playback and repeat carry on.
        QCOMPARE(h.form.tmrTimer.isActive(), !yes);
        QCOMPARE(h.form.tmrRepeat.isActive(), !yes);
        QCOMPARE(h.form.isVisible(), !yes || std::string(route.route) != "close request");
      }
    }
  }

  void AnExitWithNothingLoadedStillAsks() {
    WindowHarness h;
    h.form.FormLoad();
    h.media.Take();
    h.boxes.answer = MessageBoxAnswer::kYes;
    h.form.close();
    QCOMPARE(h.media.sent, (Commands{"box 終了確認", "Stop MIDIFILE", "Close MIDIFILE", "tray remove"}));
    QCOMPARE(h.ends, 1);
  }

  void ValueChangesByTheProgramOrTheKeyboardNeverSeek() {
    WindowHarness h;
    h.Load();
    ShowActive(h.form);
    auto* bar = h.form.slrTimeBar;
    bar->setFocus();
    QVERIFY(bar->hasFocus());
    const struct {
      const char* change;
      std::function<void()> act;
      int value;
    } cases[] = {
        {"right arrow: small step", [&] { QTest::keyClick(bar, Qt::Key_Right); }, 1},
        {"page up: large step", [&] { QTest::keyClick(bar, Qt::Key_PageUp); }, 6},
        {"end key", [&] { QTest::keyClick(bar, Qt::Key_End); }, 5000},
        {"home key", [&] { QTest::keyClick(bar, Qt::Key_Home); }, 0},
        {"model set by the core", [&] { h.form.controls().slrTimeBar.SetValue(777); }, 777},
        {"widget set by code", [&] { bar->setValue(900); }, 900},
    };
    for (const auto& c : cases) {
      h.media.Take();
      c.act();
      QCoreApplication::processEvents();
      QVERIFY2(bar->value() == c.value, c.change);
      QVERIFY2(h.form.controls().slrTimeBar.Value.Get() == c.value, c.change);
      QVERIFY2(h.media.sent.empty(), c.change);
    }
    QCOMPARE(bar->singleStep(), 1);
    QCOMPARE(bar->pageStep(), 5);
  }

  void ALeftPressOnTheTrackSeeksWhereItLands() {
    const struct {
      const char* press;
      double at;  // of the bar's width
      Qt::MouseButton button;
      bool seeks;
    } cases[] = {
        {"left, three quarters", 0.75, Qt::LeftButton, true},
        {"left, near the start", 0.1, Qt::LeftButton, true},
        {"right: no click", 0.75, Qt::RightButton, false},
        {"middle: no click", 0.75, Qt::MiddleButton, false},
    };
    for (const auto& c : cases) {
      WindowHarness h;
      h.Load();
      ShowActive(h.form);
      auto* bar = h.form.slrTimeBar;
      QTest::mouseClick(bar, c.button, {}, QPoint(qRound(bar->width() * c.at), bar->height() / 2));
      QCoreApplication::processEvents();
      if (!c.seeks) {
        QVERIFY2(h.media.sent.empty(), c.press);
        QVERIFY2(bar->value() == 0, c.press);
        continue;
      }
      QVERIFY2(h.media.sent.size() == 1 && h.media.sent[0].rfind("Seek MIDIFILE to ", 0) == 0, c.press);
      const int target = std::stoi(h.media.sent[0].substr(17));
      QVERIFY2(qAbs(target - 5000 * c.at) < 5000 * 0.05, c.press);
      QCOMPARE(bar->value(), target);
      // The click hands the keyboard focus to the path box.
      QVERIFY2(h.form.focusWidget() == h.form.txtDispFpath, c.press);
    }
  }

  void TheTabKeyVisitsTheControlsInTheirOrder() {
    const struct {
      const char* state;
      bool loaded;
      QStringList order;
    } cases[] = {
        {"loaded",
         true,
         {"cmdStop", "cmdBack", "txtDispFpath", "cmdPause", "slrTimeBar", "cmdEnd", "cmdPlay"}},
        {"nothing loaded: only the path box", false, {"txtDispFpath", "txtDispFpath"}},
    };
    for (const auto& c : cases) {
      WindowHarness h;
      if (c.loaded)
        h.Load();
      else
        h.form.FormLoad();
      ShowActive(h.form);
      // After the load the first tab stop that can take the focus has it.
      QCOMPARE(h.form.focusWidget(), c.loaded ? static_cast<QWidget*>(h.form.cmdPlay) : h.form.txtDispFpath);
      if (c.loaded) h.form.cmdPlay->setFocus();
      QStringList visited;
      for (qsizetype i = 0; i < c.order.size(); ++i) {
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
        visited.append(QApplication::focusWidget()->objectName());
      }
      QCOMPARE(visited, c.order);
    }
  }

  void TheAccessKeysReachTheirEntries() {
    {
      WindowHarness h;
      h.form.FormLoad();
      ShowActive(h.form);
      QTest::keyClick(&h.form, Qt::Key_F, Qt::AltModifier);
      QVERIFY(tunelet::testing::WaitFor([&] { return h.form.mnuFile->isVisible(); }));
      QVERIFY(h.dialog.calls.empty());  // opening the title runs nothing
      QTest::keyClick(h.form.mnuFile, Qt::Key_O);
      QVERIFY(tunelet::testing::WaitFor([&] { return h.dialog.calls.size() == 1; }));
    }
    {
      WindowHarness h;
      h.form.FormLoad();
      ShowActive(h.form);
      for (const bool checked : {true, false}) {
        QTest::keyClick(&h.form, Qt::Key_C, Qt::AltModifier);
        QVERIFY(tunelet::testing::WaitFor([&] { return h.form.mnuPlayOption->isVisible(); }));
        QTest::keyClick(h.form.mnuPlayOption, Qt::Key_R);
        QVERIFY(tunelet::testing::WaitFor([&] { return !h.form.mnuPlayOption->isVisible(); }));
        QCOMPARE(h.form.mnuRepeat->isChecked(), checked);
        QCOMPARE(h.form.controls().mnuRepeat.Checked.Get(), checked);
      }
    }
    {
      WindowHarness h;
      h.form.FormLoad();
      ShowActive(h.form);
      QTest::keyClick(&h.form, Qt::Key_E, Qt::AltModifier);
      QVERIFY(tunelet::testing::WaitFor([&] { return h.boxes.shown.size() == 1; }));
      QCOMPARE(h.boxes.shown[0].title, std::string("終了確認"));
    }
  }

  void ATimerRunsOnlyWhileEnabledWithAnIntervalAboveZero() {
    const struct {
      const char* name;
      bool enabled;
      int interval;
      bool runs;
    } cases[] = {
        {"as designed: enabled, interval 0", true, 0, false},
        {"disabled, interval 100", false, 100, false},
        {"enabled, interval 100", true, 100, true},
        {"enabled, interval 1000", true, 1000, true},
        {"disabled, interval 0", false, 0, false},
    };
    for (const auto& c : cases) {
      WindowHarness h;  // built in the design state: both timers enabled with interval 0
      struct {
        player::Timer& model;
        QTimer& timer;
      } timers[] = {{h.form.controls().tmrTimer, h.form.tmrTimer},
                    {h.form.controls().tmrRepeat, h.form.tmrRepeat}};
      for (auto& t : timers) {
        QVERIFY2(!t.timer.isActive(), c.name);
        t.model.Interval = c.interval;
        t.model.Enabled = c.enabled;
        QVERIFY2(t.timer.isActive() == c.runs, c.name);
        if (c.runs) QVERIFY2(t.timer.interval() == c.interval, c.name);
      }
    }
  }

  void ClickingATitleOpensItsDropDownButTheExitTitleAsksAtOnce() {
    const struct {
      const char* title;
      QAction* (*action)(window::frmTunelet&);
      bool dropDown;
      bool asks;
    } cases[] = {
        {"ファイル(&F)", [](window::frmTunelet& f) { return f.mnuFile->menuAction(); }, true, false},
        {"オプション(&C)", [](window::frmTunelet& f) { return f.mnuPlayOption->menuAction(); }, true, false},
        {"終了(&E)", [](window::frmTunelet& f) { return f.mnuEnd; }, false, true},
    };
    for (const auto& c : cases) {
      WindowHarness h;
      h.form.FormLoad();
      ShowActive(h.form);
      h.media.Take();
      QAction* title = c.action(h.form);
      QTest::mouseClick(h.form.menuBar(), Qt::LeftButton, {},
                        h.form.menuBar()->actionGeometry(title).center());
      QMenu* menu = title->menu();
      if (c.dropDown) QVERIFY2(tunelet::testing::WaitFor([&] { return menu->isVisible(); }), c.title);
      if (c.asks) QVERIFY2(tunelet::testing::WaitFor([&] { return !h.boxes.shown.empty(); }), c.title);
      QCoreApplication::processEvents();
      QVERIFY2(h.boxes.shown.size() == (c.asks ? 1u : 0u), c.title);
      QVERIFY2(h.dialog.calls.empty() && !h.form.mnuRepeat->isChecked(), c.title);  // no entry ran
      if (menu != nullptr) menu->close();
    }
  }

  void TypingInThePathBoxIsWhatPlayOpens() {
    WindowHarness h;
    h.Load();
    ShowActive(h.form);
    h.form.cmdStop->click();
    h.form.txtDispFpath->clear();
    QTest::keyClicks(h.form.txtDispFpath, "/tmp/x.mid");
    h.media.Take();
    h.form.cmdPlay->click();
    QCOMPARE(h.media.sent.front(), std::string("open \"/tmp/x.mid\" alias MIDIFILE"));
  }
};

QTEST_MAIN(FrmTuneletTest)
#include "frm_tunelet_qtest.moc"
