#include "records/plot.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>

namespace mv {

namespace {
constexpr double kNarrowest = 4;
}

void PlotWindow::ShowAll(int n) {
    s0 = 0;
    s1 = std::max(n - 1, 1);
}

void PlotWindow::Zoom(double f, double at, int n) {
    if (!(f > 0)) return;
    const double full = std::max(n - 1, 1);
    double w = std::clamp(Width() / f, std::min(kNarrowest, full), full);
    at = std::clamp(at, s0, s1);
    const double rel = Width() > 0 ? (at - s0) / Width() : 0.5;
    s0 = at - rel * w;
    s1 = s0 + w;
    Pan(0, n);
}

void PlotWindow::Pan(double d, int n) {
    const double full = std::max(n - 1, 1);
    const double w = std::min(Width(), full);
    s0 = std::clamp(s0 + d, 0.0, full - w);
    s1 = s0 + w;
}

void BuildEnvelope(const RecordChannel& c, const PlotWindow& w, int columns, Envelope& e) {
    columns = std::max(columns, 0);
    e.lo.assign(size_t(columns), 0);
    e.hi.assign(size_t(columns), 0);
    e.any.assign(size_t(columns), 0);
    const int n = int(c.sdv.size());
    if (columns == 0 || n == 0 || w.Width() <= 0) return;
    const double per = w.Width() / columns;   // samples per column
    const int16_t* v = c.sdv.data();
    const uint8_t* have = c.have.data();
    for (int x = 0; x < columns; ++x) {
        // Column x covers [s0 + x*per, s0 + (x+1)*per); a column narrower than a
        // sample takes the sample nearest to its start.
        int a = int(std::floor(w.s0 + x * per));
        int b = std::max(a, int(std::ceil(w.s0 + (x + 1) * per)) - 1);
        a = std::max(a, 0);
        b = std::min(b, n - 1);
        int16_t lo = INT16_MAX, hi = INT16_MIN;
        bool any = false;
        for (int k = a; k <= b; ++k) {
            if (!have[k]) continue;
            any = true;
            lo = std::min(lo, v[k]);
            hi = std::max(hi, v[k]);
        }
        if (any) {
            e.lo[size_t(x)] = lo;
            e.hi[size_t(x)] = hi;
            e.any[size_t(x)] = 1;
        }
    }
}

int FullScale(const RecordChannel& c) {
    int m = 1;
    for (size_t k = 0; k < c.sdv.size(); ++k)
        if (c.have[k]) m = std::max(m, std::abs(int(c.sdv[k])));
    return m;
}

AxisMarks MarksFor(double lo, double hi, int most) {
    AxisMarks m;
    if (!(hi > lo) || most < 1 || !std::isfinite(lo) || !std::isfinite(hi)) return m;
    const double raw = (hi - lo) / most;
    const double p = std::pow(10.0, std::floor(std::log10(raw)));
    for (double f : {1.0, 2.0, 5.0, 10.0}) {
        m.step = f * p;
        if (m.step >= raw) break;
    }
    m.first = std::ceil(lo / m.step) * m.step;
    m.count = int(std::floor((hi - m.first) / m.step + 1e-9)) + 1;
    return m;
}

}  // namespace mv
