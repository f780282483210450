// RFC 3339 timestamps (session file expiry dates) and cookie dates. Whatever parses formats
// back to text that parses to the same point in time; formatting is canonical; a point in
// time made of raw bytes formats and parses back to itself when its year can be written.
#include "service/timestamp.h"
#include "tests/fuzz/fuzz_support.h"

#include <cstring>

namespace {

using namespace velquin;
using fuzz::require;

void roundTrip(Timestamp t) {
    const auto text = formatRFC3339(t);
    if (!text) return;
    const auto back = parseRFC3339(*text);
    require(back.has_value(), "a formatted timestamp parses");
    require(*back == t, "format -> parse gives the same point in time");
    require(formatRFC3339(*back) == text, "formatting is canonical");
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string_view text = fuzz::bytesOf(data, size);

    if (const auto t = parseRFC3339(text)) {
        require(t->nanos >= 0 && t->nanos <= 999'999'999, "the fraction is below one second");
        roundTrip(*t);
    }
    if (const auto t = parseCookieDate(text)) {
        require(t->nanos == 0, "cookie dates are whole seconds");
        // RFC 6265 refuses years before 1601; the latest a cookie date can name is 9999.
        require(t->seconds >= daysFromCivil(1601, 1, 1) * 86400 &&
                    t->seconds < daysFromCivil(10000, 1, 1) * 86400,
                "a cookie date lies in 1601..9999");
        require(formatRFC3339(*t).has_value(), "a cookie date can be written to the session file");
        roundTrip(*t);
    }
    if (size >= 12) {
        Timestamp raw;
        std::uint32_t nanos = 0;
        std::memcpy(&raw.seconds, data, 8);
        std::memcpy(&nanos, data + 8, 4);
        raw.nanos = static_cast<std::int32_t>(nanos % 1'000'000'000u);
        // Any instant of years 0000..9999 (the range the format holds).
        raw.seconds %= 400'000'000'000LL;
        roundTrip(raw);
    }
    return 0;
}
