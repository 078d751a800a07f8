#include "window/position_label.h"

#include <QAccessible>
#include <QAccessibleWidget>
#include <QFontMetricsF>
#include <QPaintEvent>
#include <QPainter>
#include <QStyle>
#include <algorithm>
#include <cmath>
#include <optional>
#include <utility>

#include "window/repaint_batch.h"

namespace tunelet::window {
namespace {

constexpr int kAlignment = Qt::AlignLeft | Qt::AlignVCenter;

// What a screen reader is told: a label named by its text, as for any other label.
class AccessibleLabel : public QAccessibleWidget {
 public:
  explicit AccessibleLabel(PositionLabel* label) : QAccessibleWidget(label, QAccessible::StaticText) {}
  QString text(QAccessible::Text kind) const override {
    if (kind == QAccessible::Name && widget()->accessibleName().isEmpty()) {
      return static_cast<const PositionLabel*>(widget())->text();
    }
    return QAccessibleWidget::text(kind);
  }
  QAccessible::State state() const override {
    QAccessible::State state = QAccessibleWidget::state();
    state.readOnly = true;
    return state;
  }
};

QAccessibleInterface* AccessibleFor(const QString&, QObject* object) {
  auto* label = qobject_cast<PositionLabel*>(object);
  return label != nullptr ? new AccessibleLabel(label) : nullptr;
}

// As the text engine places a position: in 1/64 pixel, the fraction dropped.
qreal ToFixed(qreal value) { return static_cast<int>(value * 64) / qreal(64); }

// The colour under the label when it is one plain colour and nothing else: the background of the
// nearest parent that fills its own, with no style drawing in between.
std::optional<QColor> PlainBackground(const QWidget& label) {
  for (const QWidget* w = label.parentWidget(); w != nullptr; w = w->parentWidget()) {
    if (w->testAttribute(Qt::WA_StyledBackground)) return std::nullopt;
    if (w->isWindow() || w->autoFillBackground()) {
      const QBrush brush = w->palette().brush(w->backgroundRole());
      if (brush.style() != Qt::SolidPattern || !brush.isOpaque()) return std::nullopt;
      return brush.color();
    }
  }
  return std::nullopt;
}

}  // namespace

PositionLabel::PositionLabel(QWidget* parent) : QWidget(parent) {
  static const bool accessible = [] {
    QAccessible::installFactory(AccessibleFor);
    return true;
  }();
  (void)accessible;
}

PositionLabel::~PositionLabel() = default;

void PositionLabel::setText(const QString& text) {
  if (text == text_) return;
  const QFont beforeFont = DrawnFont();
  const QString before = std::exchange(text_, text);
  // Over a plain background the label fills its own strip, so that a tick paints the label alone and
  // not the window and client area beneath it as well. Once it does, each paint checks the background
  // again (it needs its colour anyway).
  if (!testAttribute(Qt::WA_OpaquePaintEvent))
    setAttribute(Qt::WA_OpaquePaintEvent, PlainBackground(*this).has_value());
  RepaintBatch::Repaint(this, Changed(before, beforeFont));
  if (accessibleName().isEmpty() && QAccessible::isActive()) {
    QAccessibleEvent event(this, QAccessible::NameChanged);
    QAccessible::updateAccessibility(&event);
  }
}

const PositionGlyphs& PositionLabel::Glyphs(const QFont& font) const {
  const qreal key = font.pointSizeF() > 0 ? font.pointSizeF() : -font.pixelSize();
  auto& glyphs = glyphs_[key];
  if (glyphs == nullptr) glyphs = std::make_unique<PositionGlyphs>(font, this);
  return *glyphs;
}

bool PositionLabel::Fits(const QFont& font, const QString& text, qreal width) const {
  const PositionGlyphs& glyphs = Glyphs(font);
  if (glyphs.Exact(text)) return glyphs.Width(text) <= width;
  return QFontMetricsF(font, this).horizontalAdvance(text) <= width;
}

QFont PositionLabel::DrawnFont() const {
  if (fittedValid_ && text_ == fittedText_) return fitted_;
  fittedValid_ = true;
  fittedText_ = text_;
  fitted_ = font();
  if (fitted_.pointSizeF() <= 0) return fitted_;  // a font sized in pixels is left as it is
  const qreal width = rect().width();
  // Quarter points down from the label's own size; the first that fits is the largest.
  for (qreal size = fitted_.pointSizeF() - 0.25;
       !Fits(fitted_, fittedText_, width) && size >= kSmallestPointSize; size -= 0.25) {
    fitted_.setPointSizeF(size);
  }
  return fitted_;
}

// Where the text engine puts the baseline of one line centred in the box.
QPointF PositionLabel::Baseline(const PositionGlyphs& glyphs) const {
  const QRect box = rect();
  const qreal top = ToFixed(box.y() + (box.height() - (glyphs.Ascent() + glyphs.Descent())) / 2);
  return {qreal(box.x()), top + glyphs.Ascent()};
}

QRect PositionLabel::Changed(const QString& before, const QFont& beforeFont) const {
  const QFont font = DrawnFont();
  const PositionGlyphs& glyphs = Glyphs(font);
  if (font != beforeFont || !glyphs.Exact(before) || !glyphs.Exact(text_)) return rect();
  // The common head stays where it is; so does the common tail when the parts before it are as wide.
  qsizetype head = 0;
  while (head < before.size() && head < text_.size() && before[head] == text_[head]) ++head;
  qsizetype tail = 0;
  while (tail < before.size() - head && tail < text_.size() - head &&
         before[before.size() - 1 - tail] == text_[text_.size() - 1 - tail]) {
    ++tail;
  }
  qreal left = glyphs.X(text_, head);
  qreal right = std::max(glyphs.Width(before), glyphs.Width(text_));
  if (glyphs.X(before, before.size() - tail) == glyphs.X(text_, text_.size() - tail)) {
    right = glyphs.X(text_, text_.size() - tail);
  }
  const int reach = glyphs.InkOverhang();
  const QRect strip(QPoint(static_cast<int>(std::floor(left)) - reach, 0),
                    QPoint(static_cast<int>(std::ceil(right)) + reach, height() - 1));
  return strip & rect();
}

void PositionLabel::paintEvent(QPaintEvent* event) {
  const std::optional<QColor> below =
      testAttribute(Qt::WA_OpaquePaintEvent) ? PlainBackground(*this) : std::nullopt;
  if (testAttribute(Qt::WA_OpaquePaintEvent) && !below) {
    // A parent that has since begun to draw a background of its own: it is drawn under us again.
    setAttribute(Qt::WA_OpaquePaintEvent, false);
    update();
    return;
  }
  if (text_.isEmpty() && !below) return;
  QPainter painter(this);
  if (below) painter.fillRect(event->rect(), *below);
  if (text_.isEmpty()) return;
  const QFont font = DrawnFont();
  const PositionGlyphs& glyphs = Glyphs(font);
  if (!isEnabled() || !glyphs.Exact(text_)) {
    painter.setFont(font);
    style()->drawItemText(&painter, rect(), kAlignment, palette(), isEnabled(), text_, foregroundRole());
    return;
  }
  painter.setPen(QPen(palette().brush(foregroundRole()), painter.pen().widthF()));
  const QRect area = event->rect();
  painter.drawGlyphRun(QPointF(), glyphs.Run(text_, Baseline(glyphs), area.left(), area.right() + 1));
}

bool PositionLabel::event(QEvent* event) {
  // Another screen may have another dpi, and so other glyphs.
  if (event->type() == QEvent::FontChange || event->type() == QEvent::ScreenChangeInternal) Forget();
  return QWidget::event(event);
}

void PositionLabel::resizeEvent(QResizeEvent* event) {
  Forget();
  QWidget::resizeEvent(event);
}

void PositionLabel::Forget() {
  fittedValid_ = false;
  glyphs_.clear();
}

}  // namespace tunelet::window
