// The plot of a disturbance record: one strip per analog channel, the tags as
// binary traces below, a common time axis in ms from the fault and a cursor.
// PaintRecord draws it on any painter (the window, a PNG, a PDF page, the
// benchmark); RecordPlot is the widget with zoom, pan and cursor by mouse and keys.
#pragma once

#include <QColor>
#include <QFont>
#include <QRect>
#include <QString>
#include <QWidget>

#include "records/plot.h"
#include "records/record.h"

class QPainter;

namespace mv::gui {

// Colours and words of a plot.
struct PlotLook {
    QFont font;
    QColor background{Qt::white}, frame{110, 110, 110}, grid{225, 225, 225}, text{Qt::black}, cursor{200, 0, 0};
    QColor tagOn{200, 40, 40}, tagOff{90, 90, 90}, tagUnknown{190, 190, 190};
    QString timeAxis;     // "ms from the fault"
    QString sampleAxis;   // "sample", when the record has no time axis
    bool primary = true;
};

// Where the parts of a plot go within its rectangle.
class PlotGeometry {
public:
    PlotGeometry(const QRect& area, const DisturbanceRecord& r, const QFont& font);
    QRect curves() const { return curves_; }   // x range of the traces, all strips and tag rows
    QRect Strip(int i) const;
    QRect TagRow(int j) const;
    int labelWidth() const { return label_; }
    double XOf(double sample, const PlotWindow& w) const;
    double SampleAt(double x, const PlotWindow& w) const;

private:
    QRect curves_;
    int label_ = 0, strip_ = 0, tag_ = 0, top_ = 0, tagsTop_ = 0;
};

void PaintRecord(QPainter& p, const QRect& area, const DisturbanceRecord& r, const PlotWindow& w, const PlotLook& look);

class RecordPlot : public QWidget {
    Q_OBJECT
public:
    explicit RecordPlot(QWidget* parent = nullptr);

    // The record shown (kept by the caller; null shows nothing) from its start to its end.
    void SetRecord(const DisturbanceRecord* r);
    void SetLook(const PlotLook& look);
    const PlotLook& look() const { return look_; }
    const PlotWindow& window() const { return win_; }
    void SetWindow(const PlotWindow& w);
    void PlaceCursor(int sample);
    // Zoom by factor f around the cursor (or the middle), pan by a part of the width.
    void ZoomBy(double f);
    void PanBy(double part);

signals:
    void CursorMoved(int sample);
    void WindowChanged();

protected:
    void paintEvent(QPaintEvent*) override;
    void wheelEvent(QWheelEvent* e) override;
    void mousePressEvent(QMouseEvent* e) override;
    void mouseMoveEvent(QMouseEvent* e) override;
    void mouseReleaseEvent(QMouseEvent* e) override;
    void keyPressEvent(QKeyEvent* e) override;
    bool event(QEvent* e) override;

private:
    double SampleAtX(double x) const;

    const DisturbanceRecord* rec_ = nullptr;
    PlotLook look_;
    PlotWindow win_;
    QPoint pressAt_;
    double pressS0_ = 0;
    bool dragging_ = false;
};

// A device time stamp (RecordTime::us) as 2026-11-03 14:27:31.412, or to the microsecond.
QString IsoTime(int64_t us, bool micro);
// Absolute time of a sample as the device stamped it, to the microsecond (2026-11-03 14:27:31.452000).
QString AbsoluteTime(const DisturbanceRecord& r, double sample);
// A value with its unit, in three significant places or more.
QString ValueText(double v, const QString& unit);

}  // namespace mv::gui
