// What a plot of a disturbance record needs from the record, without painting:
// the visible window of samples with zoom and pan, the lowest and highest value
// per pixel column (a long record in a narrow strip keeps its peaks), the full
// scale of a channel and the marks of an axis.
#pragma once

#include <cstdint>
#include <vector>

#include "records/record.h"

namespace mv {

// The visible samples [s0, s1] (fractional) and the cursor.
struct PlotWindow {
    double s0 = 0, s1 = 0;
    int cursor = -1;   // sample, -1 none

    // All of a record of n samples.
    void ShowAll(int n);
    // Zoom by factor f (> 1 in, < 1 out) keeping sample `at` in place; never
    // narrower than 4 samples nor wider than the record.
    void Zoom(double f, double at, int n);
    // Move by d samples, staying within the record.
    void Pan(double d, int n);
    double Width() const { return s1 - s0; }
};

// Lowest and highest raw value of a channel per pixel column of the window;
// a column without any sample that arrived has any == 0.
struct Envelope {
    std::vector<int16_t> lo, hi;
    std::vector<uint8_t> any;
};
void BuildEnvelope(const RecordChannel& c, const PlotWindow& w, int columns, Envelope& e);

// Largest magnitude of the raw values of a channel (at least 1).
int FullScale(const RecordChannel& c);

// Axis marks between lo and hi: a step of 1, 2 or 5 times a power of ten that
// gives at most `most` marks, and the first mark.
struct AxisMarks {
    double first = 0, step = 1;
    int count = 0;
};
AxisMarks MarksFor(double lo, double hi, int most);

}  // namespace mv
