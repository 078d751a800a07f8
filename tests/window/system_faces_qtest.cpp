// The open-file dialog and the message boxes on Qt's own widgets, answered the way a person would
// by a bounded poll for the modal widget.
#include <QAbstractButton>
#include <QCheckBox>
#include <QDir>
#include <QFile>
#include <QFileDialog>
#include <QLineEdit>
#include <QMessageBox>
#include <QPushButton>
#include <QTemporaryDir>
#include <QtTest>

#include "platform/using_api.h"
#include "window/application.h"
#include "window/file_dialog.h"
#include "window/message_boxes.h"
#include "window_harness.h"

using namespace tunelet;
using platform::MessageBoxAnswer;
using platform::MessageBoxStyle;
using tunelet::testing::AnswerNextModal;

namespace {

QStringList kFilters() {
  return {QString::fromUtf8("MP3ファイル(*.mp3)"), QString::fromUtf8("WMAファイル(*.wma)"),
          QString::fromUtf8("WAVファイル(*.wav)"), QString::fromUtf8("MIDIファイル(*.mid)")};
}

struct SeenBox {
  QString title, text;
  QMessageBox::Icon icon = QMessageBox::NoIcon;
  QStringList buttons;
  QString defaultButton;
  Qt::WindowModality modality = Qt::NonModal;
};

}  // namespace

class SystemFacesTest : public QObject {
  Q_OBJECT

 private slots:
  void initTestCase() { window::SetUpApplication(*qApp); }

  void TheFilterPairsBecomeQtNameFilters() {
    using namespace std::string_literals;
    const struct {
      const char* name;
      std::string filter;
      QStringList expected;
    } cases[] = {
        {"the player's four types", platform::MediaFileFilter(), kFilters()},
        {"a description without its pattern", "Songs\0*.ogg\0"s, {"Songs (*.ogg)"}},
        {"two NULs end the list", "A(*.a)\0*.a\0\0B(*.b)\0*.b\0"s, {"A(*.a)"}},
        {"nothing", ""s, {}},
    };
    for (const auto& c : cases) QVERIFY2(window::NameFilters(c.filter) == c.expected, c.name);
  }

  void TheDialogOffersTheFourTypesAndCancelGivesNothing() {
    window::QtOpenFileDialog dialog;
    QString title;
    QStringList filters;
    QString selected;
    bool native = true, readOnly = true, existing = false, open = false;
    int checkBoxes = -1;
    bool answered = false;
    AnswerNextModal(
        [&](QWidget* modal) {
          auto* d = qobject_cast<QFileDialog*>(modal);
          QVERIFY(d != nullptr);
          title = d->windowTitle();
          filters = d->nameFilters();
          selected = d->selectedNameFilter();
          native = !d->testOption(QFileDialog::DontUseNativeDialog);
          readOnly = d->testOption(QFileDialog::ReadOnly);
          existing = d->fileMode() == QFileDialog::ExistingFile;
          open = d->acceptMode() == QFileDialog::AcceptOpen;
          checkBoxes = static_cast<int>(d->findChildren<QCheckBox*>().size());
          d->reject();
        },
        &answered);
    const std::string path = platform::ShowOpenFileDialog(dialog, nullptr, platform::MediaFileFilter());
    QVERIFY(answered);
    QCOMPARE(path, std::string());
    QCOMPARE(title, QString::fromUtf8("ファイルを開く"));
    QCOMPARE(filters, kFilters());
    QCOMPARE(selected, kFilters().first());
    QVERIFY(!native);
    QVERIFY(!readOnly);
    QVERIFY(existing);
    QVERIFY(open);
    QCOMPARE(checkBoxes, 0);
  }

  void TheChosenFileComesBackAsItsWholePath() {
    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    // Spaces, Japanese and a length far past what a 250-byte buffer holds.
    const QString deep(50, QChar(u'長'));
    const QString folder = dir.filePath(QString::fromUtf8("曲 フォルダ/") + deep + "/" + deep);
    QVERIFY(QDir().mkpath(folder));
    const QString file = folder + QString::fromUtf8("/さくら の うた.mp3");
    QFile f(file);
    QVERIFY(f.open(QIODevice::WriteOnly));
    f.close();
    QVERIFY(file.toUtf8().size() > 249);

    for (int call = 0; call < 2; ++call) {
      window::QtOpenFileDialog dialog;
      QString typed = "not seen";
      bool answered = false;
      AnswerNextModal(
          [&](QWidget* modal) {
            auto* d = qobject_cast<QFileDialog*>(modal);
            QVERIFY(d != nullptr);
            auto* name = d->findChild<QLineEdit*>(QStringLiteral("fileNameEdit"));
            QVERIFY(name != nullptr);
            // Every call is a fresh dialog: its name field starts empty.
            typed = name->text();
            // A person types the whole path into the name field and presses Open.
            name->setText(file);
            static_cast<QDialog*>(d)->accept();
          },
          &answered);
      const std::string path = dialog.Show(nullptr, platform::MediaFileFilter(), "ファイルを開く");
      QVERIFY(answered);
      QCOMPARE(QString::fromStdString(path), file);
      QCOMPARE(typed, QString());
    }
  }

  void TheBoxesShowTheirTextsInJapaneseAndAnswer() {
    const struct {
      const char* name;
      MessageBoxStyle style;
      const char* prompt;
      const char* title;
      QMessageBox::Icon icon;
      QStringList buttons;
      QString defaultButton;
      QMessageBox::StandardButton press;
      MessageBoxAnswer answer;
    } cases[] = {
        {"exit, Yes",
         MessageBoxStyle::kYesNo,
         "プログラムを終了しますか？",
         "終了確認",
         QMessageBox::NoIcon,
         {"はい", "いいえ"},
         "はい",
         QMessageBox::Yes,
         MessageBoxAnswer::kYes},
        {"exit, No",
         MessageBoxStyle::kYesNo,
         "プログラムを終了しますか？",
         "終了確認",
         QMessageBox::NoIcon,
         {"はい", "いいえ"},
         "はい",
         QMessageBox::No,
         MessageBoxAnswer::kNo},
        {"exit, Escape",
         MessageBoxStyle::kYesNo,
         "プログラムを終了しますか？",
         "終了確認",
         QMessageBox::NoIcon,
         {"はい", "いいえ"},
         "はい",
         QMessageBox::NoButton,
         MessageBoxAnswer::kNo},
        {"invalid file",
         MessageBoxStyle::kOkExclamation,
         "無効なファイルをオープンしようとしました。",
         "エラー",
         QMessageBox::Warning,
         {"OK"},
         "OK",
         QMessageBox::Ok,
         MessageBoxAnswer::kOk},
    };
    for (const auto& c : cases) {
      SeenBox seen;
      bool answered = false;
      AnswerNextModal(
          [&](QWidget* modal) {
            auto* box = qobject_cast<QMessageBox*>(modal);
            QVERIFY(box != nullptr);
            seen.title = box->windowTitle();
            seen.text = box->text();
            seen.icon = box->icon();
            seen.modality = box->windowModality();
            for (QAbstractButton* b : box->buttons()) seen.buttons.append(b->text().remove('&'));
            seen.defaultButton = box->defaultButton() ? box->defaultButton()->text().remove('&') : QString();
            if (c.press == QMessageBox::NoButton) {
              QTest::keyClick(box, Qt::Key_Escape);
            } else {
              box->button(c.press)->click();
            }
          },
          &answered);
      window::QtMessageBoxes boxes;
      const MessageBoxAnswer answer = boxes.Show(c.prompt, c.title, c.style);
      QVERIFY2(answered, c.name);
      QVERIFY2(answer == c.answer, c.name);
      QCOMPARE(seen.title, QString::fromUtf8(c.title));
      QCOMPARE(seen.text, QString::fromUtf8(c.prompt));
      QCOMPARE(seen.icon, c.icon);
      QCOMPARE(seen.modality, Qt::ApplicationModal);
      // Button texts may carry an access key in parentheses, as in "はい(Y)".
      QCOMPARE(seen.buttons.size(), c.buttons.size());
      for (const QString& b : c.buttons) {
        QVERIFY2(std::any_of(seen.buttons.begin(), seen.buttons.end(),
                             [&](const QString& s) { return s.startsWith(b); }),
                 qPrintable(seen.buttons.join(',')));
      }
      QVERIFY2(seen.defaultButton.startsWith(c.defaultButton), qPrintable(seen.defaultButton));
    }
  }

  // On a shown window the box is its dialog; with the window hidden or minimised it stands alone.
  void TheBoxBelongsToTheWindowWhileItIsShownAndShowsWhenItIsNot() {
    enum Window { kShown, kMinimised, kHidden };
    const struct {
      const char* name;
      Window window;
      bool attached;
    } cases[] = {{"shown", kShown, true}, {"minimised", kMinimised, false}, {"hidden", kHidden, false}};
    for (const auto& c : cases) {
      testing::WindowHarness h;
      h.form.FormLoad();
      h.form.show();
      QVERIFY(QTest::qWaitForWindowExposed(&h.form));
      if (c.window == kMinimised) h.form.setWindowState(Qt::WindowMinimized);
      if (c.window == kHidden) h.form.hide();
      window::QtMessageBoxes boxes;
      boxes.SetWindow(h.form);
      bool visible = false, answered = false;
      QWidget* parent = &h.form;
      QWindow* transientParent = nullptr;
      Qt::WindowType type = Qt::Widget;
      AnswerNextModal(
          [&](QWidget* modal) {
            visible = modal->isVisible();
            parent = modal->parentWidget();
            transientParent = modal->windowHandle() ? modal->windowHandle()->transientParent() : nullptr;
            type = modal->windowType();
            static_cast<QMessageBox*>(modal)->button(QMessageBox::No)->click();
          },
          &answered);
      QCOMPARE(boxes.Show("プログラムを終了しますか？", "終了確認", MessageBoxStyle::kYesNo),
               MessageBoxAnswer::kNo);
      QVERIFY2(answered, c.name);
      QVERIFY2(visible, c.name);
      QVERIFY2(type == Qt::Dialog, c.name);
      QVERIFY2(parent == (c.attached ? &h.form : nullptr), c.name);
      QVERIFY2(transientParent == (c.attached ? h.form.windowHandle() : nullptr), c.name);
    }
  }

  void TheApplicationCarriesItsVersion() {
    QCOMPARE(QCoreApplication::applicationVersion(), QString("1.00"));
  }
};

QTEST_MAIN(SystemFacesTest)
#include "system_faces_qtest.moc"
