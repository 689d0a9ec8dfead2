// One frame of the disturbance-record plot, painted as the window paints it: a
// record of 8 analog channels x 10 000 samples and 5 tags into a 1600 x 900
// picture, the whole record, zoomed, zoomed in to single samples, and the
// frames of a pan and of a zoom by mouse or keys. The goal: under 16 ms a frame.
#include <benchmark/benchmark.h>

#include <QApplication>
#include <QImage>
#include <QPainter>

#include <cmath>
#include <cstdlib>

#include "bench/benchgui.h"
#include "records/plot.h"
#include "records/record.h"
#include "ui/records/recordplot.h"

namespace {

constexpr int kSamples = 10000, kChannels = 8;

// A 50 Hz fault record at 4 kHz: load, a fault with DC offset in one phase, the trip.
const mv::DisturbanceRecord& Record() {
    static const mv::DisturbanceRecord r = [] {
        mv::DisturbanceRecord r;
        r.fan = 1;
        r.samples = kSamples;
        r.intervalUs = 250;
        r.faultTimeKnown = true;
        r.offsetUs = -500000;
        for (int c = 0; c < kChannels; ++c) {
            mv::RecordChannel ch;
            ch.acc = uint8_t(c + 1);
            ch.name = mv::StandardChannelName(c + 1);
            ch.unit = c < 4 ? "A" : "V";
            ch.rpv = c < 4 ? 1000 : 63508;
            ch.rsv = c < 4 ? 1 : 57.7f;
            ch.rfa = c < 4 ? 0.005f : 0.01f;
            ch.sdv.resize(kSamples);
            ch.have.assign(kSamples, 1);
            for (int k = 0; k < kSamples; ++k) {
                const double t = k * 250e-6, ph = (c % 4) * 2.0944;
                const bool fault = k >= 2000 && k < 2600;
                double v = (c < 4 ? 90 : 8000) * std::sin(2 * M_PI * 50 * t - ph);
                if (fault && c == 0) v = 2000 * (std::sin(2 * M_PI * 50 * t - 1.3) + std::exp(-(k - 2000) / 160.0));
                v += (k * 7919 % 13) - 6;   // a little noise, so no column is flat
                ch.sdv[size_t(k)] = int16_t(std::lround(std::clamp(v, -32767.0, 32767.0)));
            }
            ch.received = kSamples;
            r.channels.push_back(std::move(ch));
        }
        for (int j = 0; j < 5; ++j) {
            mv::RecordTag g;
            g.fun = 128;
            g.inf = uint8_t(64 + j);
            g.name = "FUN 128 INF " + std::to_string(g.inf);
            g.changes = {{0, 1}, {2000 + 40 * j, 2}, {2600 + 20 * j, 1}};
            r.tags.push_back(g);
        }
        return r;
    }();
    return r;
}

struct Canvas {
    QImage img{1600, 900, QImage::Format_RGB32};
    mv::gui::PlotLook look;
    Canvas() {
        look.font = QApplication::font();
        look.timeAxis = "ms from the fault";
    }
    void Paint(const mv::PlotWindow& w) {
        QPainter p(&img);
        mv::gui::PaintRecord(p, img.rect(), Record(), w, look);
    }
};

void Frame(benchmark::State& state, double visible) {
    Canvas c;
    mv::PlotWindow w;
    w.ShowAll(kSamples);
    w.Zoom(double(kSamples) / visible, 2000, kSamples);
    w.cursor = 2100;
    for (auto _ : state) c.Paint(w);
}

void BM_PlotWhole(benchmark::State& s) { Frame(s, kSamples); }
void BM_PlotZoomed(benchmark::State& s) { Frame(s, 1000); }
void BM_PlotSamples(benchmark::State& s) { Frame(s, 150); }

// Dragging or the arrow keys: each frame a tenth further (and back at the end).
void BM_PlotPan(benchmark::State& state) {
    Canvas c;
    mv::PlotWindow w;
    w.ShowAll(kSamples);
    w.Zoom(4, 5000, kSamples);
    double step = w.Width() / 10;
    for (auto _ : state) {
        if (w.s1 + step > kSamples - 1 || w.s0 + step < 0) step = -step;
        w.Pan(step, kSamples);
        c.Paint(w);
    }
}

// The wheel or + and -: in from the whole record down to 20 samples and out again.
void BM_PlotZoom(benchmark::State& state) {
    Canvas c;
    mv::PlotWindow w;
    w.ShowAll(kSamples);
    double f = 1.25;
    for (auto _ : state) {
        if (w.Width() < 20 || w.Width() >= kSamples - 1) f = 1 / f;
        w.Zoom(f, 2100, kSamples);
        c.Paint(w);
    }
}

}  // namespace

BENCHMARK(BM_PlotWhole)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_PlotZoomed)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_PlotSamples)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_PlotPan)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_PlotZoom)->Unit(benchmark::kMillisecond)->UseRealTime();

int main(int argc, char** argv) { return bench::GuiBenchMain(argc, argv); }
