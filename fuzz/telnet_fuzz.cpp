// Fuzz target for the Telnet/COM-port reader: any byte stream, cut at a place
// the input chooses, gives the same bytes and events as in one piece; no
// sub-negotiation outgrows its bound; escaped line bytes come back unchanged.
#include <cstdint>
#include <algorithm>
#include <cstdlib>
#include <vector>

#include "link/telnet.h"

using mv::telnet::Event;
using mv::telnet::Reader;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* p, size_t n) {
    if (n == 0) return 0;
    const size_t cut = p[0] % n;
    ++p;
    --n;
    Reader whole, split;
    std::vector<uint8_t> d1, d2;
    std::vector<Event> e1, e2;
    whole.Feed(p, n, d1, e1);
    split.Feed(p, cut < n ? cut : n, d2, e2);
    if (cut < n) split.Feed(p + cut, n - cut, d2, e2);
    if (d1 != d2 || e1 != e2 || whole.malformed() != split.malformed() || whole.overlong() != split.overlong())
        std::abort();
    if (d1.size() > n) std::abort();
    for (const Event& e : e1)
        if (e.payload.size() > Reader::kMaxSub) std::abort();

    std::vector<uint8_t> esc;
    mv::telnet::AppendEscaped(p, n, esc);
    Reader back;
    std::vector<uint8_t> d3;
    std::vector<Event> e3;
    back.Feed(esc.data(), esc.size(), d3, e3);
    if (!e3.empty() || d3.size() != n || (n && !std::equal(d3.begin(), d3.end(), p))) std::abort();
    return 0;
}
