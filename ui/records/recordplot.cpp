#include "ui/records/recordplot.h"

#include <QFontMetrics>
#include <QHelpEvent>
#include <QKeyEvent>
#include <QPainter>
#include <QPainterPath>
#include <QToolTip>
#include <QWheelEvent>

#include <algorithm>
#include <cmath>

namespace mv::gui {

namespace {

// Eight distinguishable curve colours: the phases in the usual L1 L2 L3 order
// (brown, black, grey), neutral blue, and the same again darker for voltages.
const QColor kCurve[] = {QColor(150, 75, 0), QColor(20, 20, 20), QColor(120, 120, 120), QColor(0, 90, 200),
                         QColor(200, 110, 30), QColor(90, 0, 140), QColor(0, 140, 70), QColor(0, 150, 190)};

QColor CurveColour(int i) { return kCurve[i % 8]; }

QString Num(double v, int decimals) { return QString::number(v, 'f', std::clamp(decimals, 0, 6)); }

// Decimals that show a step of `step` units.
int DecimalsFor(double step) { return step >= 1 ? 0 : int(std::ceil(-std::log10(step) - 1e-9)); }

}  // namespace

QString ValueText(double v, const QString& unit) {
    const double a = std::fabs(v);
    int dec = a >= 1000 ? 0 : a >= 100 ? 1 : a >= 10 ? 2 : 3;
    QString s = QString::number(v, 'f', dec);
    return unit.isEmpty() ? s : s + QLatin1Char(' ') + unit;
}

QString IsoTime(int64_t us, bool micro) {
    const CivilTime c = Civil(us);
    return QStringLiteral("%1-%2-%3 %4:%5:%6.%7")
        .arg(c.year, 4, 10, QLatin1Char('0'))
        .arg(c.month, 2, 10, QLatin1Char('0'))
        .arg(c.day, 2, 10, QLatin1Char('0'))
        .arg(c.hour, 2, 10, QLatin1Char('0'))
        .arg(c.minute, 2, 10, QLatin1Char('0'))
        .arg(c.second, 2, 10, QLatin1Char('0'))
        .arg(micro ? c.micro : c.micro / 1000, micro ? 6 : 3, 10, QLatin1Char('0'));
}

QString AbsoluteTime(const DisturbanceRecord& r, double sample) { return IsoTime(r.AbsoluteUs(sample), true); }

// ---------------------------------------------------------------- geometry

PlotGeometry::PlotGeometry(const QRect& area, const DisturbanceRecord& r, const QFont& font) {
    const QFontMetrics fm(font);
    int label = fm.horizontalAdvance(QStringLiteral("UL1E  -000.0 kV")) + 8;
    for (const RecordChannel& c : r.channels)
        label = std::max(label, fm.horizontalAdvance(QString::fromStdString(c.name + " [" + c.unit + "]")) + 8);
    for (const RecordTag& g : r.tags) label = std::max(label, fm.horizontalAdvance(QString::fromStdString(g.name)) + 8);
    label_ = std::min(label, area.width() / 3);
    const int axis = 2 * fm.height() + 6;
    const int nc = int(r.channels.size()), nt = int(r.tags.size());
    tag_ = fm.height() + 2;
    // The tags take at most two fifths of the height.
    const int tagsHeight = std::min(nt * tag_, (area.height() - axis) * 2 / 5);
    if (nt > 0) tag_ = std::max(tagsHeight / nt, 3);
    const int strips = area.height() - axis - nt * tag_;
    strip_ = nc > 0 ? std::max(strips / nc, 8) : 0;
    top_ = area.top();
    tagsTop_ = top_ + nc * strip_;
    curves_ = QRect(area.left() + label_, area.top(), std::max(area.width() - label_ - 4, 10),
                    nc * strip_ + nt * tag_);
}

QRect PlotGeometry::Strip(int i) const { return QRect(curves_.left(), top_ + i * strip_, curves_.width(), strip_); }
QRect PlotGeometry::TagRow(int j) const { return QRect(curves_.left(), tagsTop_ + j * tag_, curves_.width(), tag_); }

double PlotGeometry::XOf(double sample, const PlotWindow& w) const {
    return curves_.left() + (w.Width() > 0 ? (sample - w.s0) / w.Width() : 0) * curves_.width();
}

double PlotGeometry::SampleAt(double x, const PlotWindow& w) const {
    return w.s0 + (x - curves_.left()) / std::max(curves_.width(), 1) * w.Width();
}

// ---------------------------------------------------------------- painting

namespace {

void PaintTrace(QPainter& p, const PlotGeometry& g, const RecordChannel& c, int i, const PlotWindow& w) {
    const QRect s = g.Strip(i);
    const double mid = s.top() + s.height() / 2.0;
    const double half = std::max(s.height() / 2.0 - 2, 1.0);
    const double per = half / FullScale(c);
    p.setPen(QPen(CurveColour(i), 0));
    const int columns = s.width();
    QPolygonF line;
    auto flush = [&] {
        if (line.size() > 1) p.drawPolyline(line);
        else if (line.size() == 1) p.drawPoint(line[0]);
        line.clear();
    };
    if (w.Width() * 2 <= columns) {
        // Zoomed in: a line through the samples themselves.
        const int a = std::max(int(std::floor(w.s0)), 0), b = std::min(int(std::ceil(w.s1)), int(c.sdv.size()) - 1);
        for (int k = a; k <= b; ++k) {
            if (!c.Has(k)) {
                flush();
                continue;
            }
            line << QPointF(g.XOf(k, w), mid - c.sdv[size_t(k)] * per);
        }
        flush();
        return;
    }
    // Zoomed out: lowest and highest value of each column, so no peak is lost.
    Envelope e;
    BuildEnvelope(c, w, columns, e);
    line.reserve(2 * columns);
    bool up = true;
    for (int x = 0; x < columns; ++x) {
        if (!e.any[size_t(x)]) {
            flush();
            continue;
        }
        const double px = s.left() + x + 0.5;
        const double lo = mid - e.lo[size_t(x)] * per, hi = mid - e.hi[size_t(x)] * per;
        line << QPointF(px, up ? lo : hi) << QPointF(px, up ? hi : lo);
        up = !up;
    }
    flush();
}

void PaintTag(QPainter& p, const PlotGeometry& g, const RecordTag& t, int j, const PlotWindow& w, const PlotLook& look) {
    const QRect row = g.TagRow(j).adjusted(0, 1, 0, -1);
    // Runs of equal state from the first visible sample on.
    int k = std::max(int(std::floor(w.s0)), 0);
    const int end = int(std::ceil(w.s1));
    while (k <= end) {
        const uint8_t dpi = t.DpiAt(k);
        auto next = std::upper_bound(t.changes.begin(), t.changes.end(), k,
                                     [](int s, const RecordTag::Change& c) { return s < c.sample; });
        const int until = next == t.changes.end() ? end + 1 : std::min(next->sample, end + 1);
        const double x0 = std::max(g.XOf(k, w), double(row.left()));
        const double x1 = std::min(g.XOf(until, w), double(row.right()));
        if (dpi == 2) {
            p.fillRect(QRectF(x0, row.top() + 1, x1 - x0, row.height() - 2), look.tagOn);
        } else if (dpi == 1) {
            p.setPen(QPen(look.tagOff, 0));
            p.drawLine(QPointF(x0, row.bottom() - 1), QPointF(x1, row.bottom() - 1));
        } else {
            p.fillRect(QRectF(x0, row.top() + row.height() / 3.0, x1 - x0, row.height() / 3.0), look.tagUnknown);
        }
        k = until;
    }
}

}  // namespace

void PaintRecord(QPainter& p, const QRect& area, const DisturbanceRecord& r, const PlotWindow& w, const PlotLook& look) {
    p.save();
    p.setFont(look.font);
    p.fillRect(area, look.background);
    const PlotGeometry g(area, r, look.font);
    const QFontMetrics fm(look.font);
    const QRect cv = g.curves();

    // Marks of the time axis (ms from the fault, or sample numbers), with grid lines.
    const bool timed = r.HasTimeAxis();
    const double t0 = timed ? r.TimeMs(w.s0) : w.s0, t1 = timed ? r.TimeMs(w.s1) : w.s1;
    const AxisMarks marks = MarksFor(t0, t1, std::max(cv.width() / (fm.horizontalAdvance(QStringLiteral("-0000.00")) + 12), 2));
    const int dec = timed ? DecimalsFor(marks.step) : 0;
    for (int i = 0; i < marks.count; ++i) {
        const double t = marks.first + i * marks.step;
        const double s = timed ? r.SampleAt(t) : t;
        const double x = g.XOf(s, w);
        p.setPen(QPen(look.grid, 0));
        p.drawLine(QPointF(x, cv.top()), QPointF(x, cv.bottom()));
        p.setPen(look.text);
        const QString label = Num(std::fabs(t) < marks.step / 2 ? 0.0 : t, dec);
        p.drawText(QPointF(x - fm.horizontalAdvance(label) / 2.0, cv.bottom() + fm.ascent() + 3), label);
    }
    p.setPen(look.text);
    const QString axis = timed ? look.timeAxis : look.sampleAxis;
    p.drawText(QPointF(cv.right() - fm.horizontalAdvance(axis), cv.bottom() + fm.height() + fm.ascent() + 3), axis);
    // The fault itself: the time 0.
    if (timed && r.faultTimeKnown && 0 >= t0 && 0 <= t1) {
        p.setPen(QPen(look.frame, 0, Qt::DashLine));
        const double x = g.XOf(r.SampleAt(0), w);
        p.drawLine(QPointF(x, cv.top()), QPointF(x, cv.bottom()));
    }

    p.setClipRect(cv.adjusted(-1, -1, 1, 1));
    p.setRenderHint(QPainter::Antialiasing, false);
    for (int i = 0; i < int(r.channels.size()); ++i) {
        const QRect s = g.Strip(i);
        p.setPen(QPen(look.grid, 0));
        p.drawLine(s.left(), s.center().y(), s.right(), s.center().y());
        PaintTrace(p, g, r.channels[size_t(i)], i, w);
    }
    for (int j = 0; j < int(r.tags.size()); ++j) PaintTag(p, g, r.tags[size_t(j)], j, w, look);
    p.setClipping(false);

    // Frames and the labels of the strips and tag rows.
    p.setPen(QPen(look.frame, 0));
    for (int i = 0; i < int(r.channels.size()); ++i) p.drawRect(g.Strip(i));
    if (!r.tags.empty()) p.drawRect(QRect(g.TagRow(0).topLeft(), g.TagRow(int(r.tags.size()) - 1).bottomRight()));
    p.setPen(look.text);
    const int lx = area.left() + 2;
    for (int i = 0; i < int(r.channels.size()); ++i) {
        const RecordChannel& c = r.channels[size_t(i)];
        const QRect s = g.Strip(i);
        const QString unit = QString::fromStdString(c.unit);
        p.setPen(CurveColour(i));
        p.drawText(QPointF(lx, s.top() + fm.ascent() + 1),
                   QString::fromStdString(c.name) + (unit.isEmpty() ? QString() : QStringLiteral(" [") + unit + QLatin1Char(']')));
        if (s.height() >= 2 * fm.height() + 2) {
            p.setPen(look.text);
            const bool primary = look.primary && c.PrimaryKnown();
            p.drawText(QPointF(lx, s.top() + fm.height() + fm.ascent() + 1),
                       QStringLiteral("\u00B1") + ValueText(FullScale(c) * std::fabs(c.Scale(primary)), unit));
        }
    }
    p.setPen(look.text);
    for (int j = 0; j < int(r.tags.size()); ++j) {
        const QRect row = g.TagRow(j);
        if (row.height() < fm.height() - 2) break;
        p.drawText(QRect(lx, row.top(), g.labelWidth() - 4, row.height()), Qt::AlignVCenter | Qt::AlignLeft,
                   fm.elidedText(QString::fromStdString(r.tags[size_t(j)].name), Qt::ElideRight, g.labelWidth() - 4));
    }
    // The cursor across all strips.
    if (w.cursor >= 0 && w.cursor >= w.s0 && w.cursor <= w.s1) {
        p.setPen(QPen(look.cursor, 0));
        const double x = g.XOf(w.cursor, w);
        p.drawLine(QPointF(x, cv.top()), QPointF(x, cv.bottom()));
    }
    p.restore();
}

// ---------------------------------------------------------------- widget

RecordPlot::RecordPlot(QWidget* parent) : QWidget(parent) {
    setFocusPolicy(Qt::StrongFocus);
    setMouseTracking(true);
    setMinimumSize(320, 200);
    setAttribute(Qt::WA_OpaquePaintEvent);
}

void RecordPlot::SetRecord(const DisturbanceRecord* r) {
    rec_ = r;
    win_ = PlotWindow{};
    if (r) win_.ShowAll(r->samples);
    update();
    emit WindowChanged();
}

void RecordPlot::SetLook(const PlotLook& look) {
    look_ = look;
    update();
}

void RecordPlot::SetWindow(const PlotWindow& w) {
    win_ = w;
    update();
    emit WindowChanged();
}

void RecordPlot::PlaceCursor(int sample) {
    if (!rec_ || rec_->samples <= 0) return;
    win_.cursor = std::clamp(sample, 0, rec_->samples - 1);
    // The cursor stays in view.
    if (win_.cursor < win_.s0) win_.Pan(win_.cursor - win_.s0, rec_->samples);
    if (win_.cursor > win_.s1) win_.Pan(win_.cursor - win_.s1, rec_->samples);
    update();
    emit CursorMoved(win_.cursor);
}

void RecordPlot::ZoomBy(double f) {
    if (!rec_) return;
    const double at = win_.cursor >= win_.s0 && win_.cursor <= win_.s1 ? win_.cursor : (win_.s0 + win_.s1) / 2;
    win_.Zoom(f, at, rec_->samples);
    update();
    emit WindowChanged();
}

void RecordPlot::PanBy(double part) {
    if (!rec_) return;
    win_.Pan(part * win_.Width(), rec_->samples);
    update();
    emit WindowChanged();
}

double RecordPlot::SampleAtX(double x) const {
    if (!rec_) return 0;
    return PlotGeometry(rect(), *rec_, look_.font).SampleAt(x, win_);
}

void RecordPlot::paintEvent(QPaintEvent*) {
    QPainter p(this);
    if (!rec_) {
        p.fillRect(rect(), look_.background);
        return;
    }
    PaintRecord(p, rect(), *rec_, win_, look_);
    if (hasFocus()) {
        p.setPen(QPen(palette().highlight().color(), 0, Qt::DotLine));
        p.drawRect(rect().adjusted(0, 0, -1, -1));
    }
}

void RecordPlot::wheelEvent(QWheelEvent* e) {
    if (!rec_) return;
    const double steps = e->angleDelta().y() / 120.0;
    if (steps == 0) return;
    win_.Zoom(std::pow(1.25, steps), SampleAtX(e->position().x()), rec_->samples);
    update();
    emit WindowChanged();
    e->accept();
}

void RecordPlot::mousePressEvent(QMouseEvent* e) {
    setFocus(Qt::MouseFocusReason);
    if (e->button() != Qt::LeftButton) return;
    pressAt_ = e->position().toPoint();
    pressS0_ = win_.s0;
    dragging_ = false;
}

void RecordPlot::mouseMoveEvent(QMouseEvent* e) {
    if (!rec_ || !(e->buttons() & Qt::LeftButton)) return;
    const int dx = e->position().toPoint().x() - pressAt_.x();
    if (!dragging_ && std::abs(dx) < 4) return;
    dragging_ = true;
    const PlotGeometry g(rect(), *rec_, look_.font);
    PlotWindow w = win_;
    w.s1 = pressS0_ + w.Width();
    w.s0 = pressS0_;
    w.Pan(-dx * w.Width() / std::max(g.curves().width(), 1), rec_->samples);
    win_ = w;
    update();
    emit WindowChanged();
}

void RecordPlot::mouseReleaseEvent(QMouseEvent* e) {
    if (e->button() != Qt::LeftButton || !rec_) return;
    if (!dragging_) PlaceCursor(int(std::lround(SampleAtX(e->position().x()))));
    dragging_ = false;
}

void RecordPlot::keyPressEvent(QKeyEvent* e) {
    if (!rec_) {
        QWidget::keyPressEvent(e);
        return;
    }
    const bool shift = e->modifiers() & Qt::ShiftModifier;
    switch (e->key()) {
    case Qt::Key_Plus:
    case Qt::Key_Equal: ZoomBy(1.5); break;
    case Qt::Key_Minus: ZoomBy(1 / 1.5); break;
    case Qt::Key_Left:
        if (shift) PlaceCursor(win_.cursor < 0 ? int(win_.s0) : win_.cursor - 1);
        else PanBy(-0.1);
        break;
    case Qt::Key_Right:
        if (shift) PlaceCursor(win_.cursor < 0 ? int(win_.s0) : win_.cursor + 1);
        else PanBy(0.1);
        break;
    case Qt::Key_Home:
        win_.ShowAll(rec_->samples);
        update();
        emit WindowChanged();
        break;
    default: QWidget::keyPressEvent(e); return;
    }
    e->accept();
}

bool RecordPlot::event(QEvent* e) {
    // Hovering tells the absolute time (as the device stamped it) of the place.
    if (e->type() == QEvent::ToolTip && rec_ && rec_->samples > 0) {
        auto* h = static_cast<QHelpEvent*>(e);
        const PlotGeometry g(rect(), *rec_, look_.font);
        if (!g.curves().contains(h->pos())) {
            QToolTip::hideText();
            return true;
        }
        const double s = std::clamp(SampleAtX(h->pos().x()), 0.0, double(rec_->samples - 1));
        QString tip = rec_->HasTimeAxis() ? Num(rec_->TimeMs(s), 3) + QStringLiteral(" ms\n") + AbsoluteTime(*rec_, s)
                                          : Num(s, 0);
        QToolTip::showText(h->globalPos(), tip, this);
        return true;
    }
    return QWidget::event(e);
}

}  // namespace mv::gui
