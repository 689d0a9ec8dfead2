// Fuzz target for the disturbance-record reader and what is made of a record:
// names, the plot's envelopes, RMS and both COMTRADE data files. The input is
// laid over a valid record (so headers and records stay near the real layout)
// or taken as the file itself. A record read must hold together: every channel
// as long as the time axis, tags in order and within it.
#include <cstdint>
#include <cstring>
#include <vector>

#include "link/disturb.h"
#include "records/comtrade.h"
#include "records/plot.h"
#include "records/record.h"
#include "tests/disturb/sample_fault.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static const std::vector<uint8_t> base = [] {
        auto f = mvtest::ShippedFaults()[0];
        return mv::FaultImage(mvtest::SampleHeader(f, 2), mvtest::SampleAsdus(f, 2));
    }();
    if (size < 1) return 0;
    std::vector<uint8_t> img;
    if (data[0] & 1) {
        img.assign(data + 1, data + size);
    } else {
        // Triples (position high, position low, byte) over the valid record; a last byte cuts it.
        img = base;
        size_t i = 1;
        for (; i + 3 <= size; i += 3) img[(size_t(data[i]) << 8 | data[i + 1]) % img.size()] = data[i + 2];
        if (i < size) img.resize(img.size() * data[i] / 255);
    }
    mv::DisturbanceRecord r;
    if (!mv::ParseDisturbanceRecord(img.data(), img.size(), r)) {
        if (!r.channels.empty() || r.problems.empty()) __builtin_trap();
        return 0;
    }
    mv::NameRecord(r, nullptr);
    for (const mv::RecordChannel& c : r.channels) {
        if (int(c.sdv.size()) != r.samples || int(c.have.size()) != r.samples || c.received > r.samples) __builtin_trap();
        double rms;
        if (r.samples > 0) mv::CycleRms(r, c, r.samples - 1, 50, true, rms);
    }
    for (const mv::RecordTag& g : r.tags)
        for (size_t i = 0; i < g.changes.size(); ++i)
            if (g.changes[i].sample >= r.samples || (i && g.changes[i].sample < g.changes[i - 1].sample)) __builtin_trap();
    if (r.HasTimeAxis() && r.samples > 1 && !(r.TimeMs(1) > r.TimeMs(0))) __builtin_trap();
    mv::PlotWindow w;
    w.ShowAll(r.samples);
    w.Zoom(3.5, w.s0 + w.Width() / 3, r.samples);
    mv::Envelope e;
    for (const mv::RecordChannel& c : r.channels) mv::BuildEnvelope(c, w, 97, e);
    if (mv::ComtradeWritable(r) && r.samples <= 4096) {
        mv::ComtradeOptions o;
        (void)mv::ComtradeConfig(r, o);
        (void)mv::ComtradeData(r, o);
        o.binary = true;
        o.rev = 2013;
        auto dat = mv::ComtradeData(r, o);
        const size_t row = 8 + 2 * r.channels.size() + 2 * ((r.tags.size() + 15) / 16);
        if (dat.size() != row * size_t(r.samples)) __builtin_trap();
    }
    return 0;
}
