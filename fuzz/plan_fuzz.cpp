// Fuzz target for test plans: the bytes are a plan file. Whatever it holds,
// the reader gives either a plan or at least one complaint with a line inside
// the text, and a plan it accepts keeps within the ranges the runner relies on.
#include <cstdint>
#include <cstdlib>
#include <string>
#include <vector>

#include "plans/plan.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const std::string_view text(reinterpret_cast<const char*>(data), size);
    mv::plan::Plan p;
    std::vector<mv::plan::PlanError> errs;
    const bool ok = mv::plan::ParsePlan(text, "fuzz.toml", "/nonexistent/", p, errs);
    if (ok != errs.empty()) std::abort();
    size_t lines = 1;
    for (char c : text) lines += c == '\n';
    for (const auto& e : errs) {
        if (e.line < 0 || size_t(e.line) > lines + 1 || e.text.empty()) std::abort();
        (void)mv::plan::FormatError("fuzz.toml", e);
    }
    if (!ok) return 0;
    if (p.steps.empty() || p.address < 0 || p.address > 254 || p.channel < 0 || p.channel > 1) std::abort();
    for (const auto& s : p.steps) {
        if (s.repeat < 1 || s.within <= 0 || s.item < 0 || s.item > 12) std::abort();
        if (s.asdu.data.size() > 240) std::abort();
        for (const auto& e : s.expect) {
            if (e.value.given && e.value.lo > e.value.hi) std::abort();
            (void)e.Describe();
        }
    }
    return 0;
}
