// Answer bodies of the service: decoding never throws and refuses nesting that could exhaust the
// stack, a decoded value survives encoding, and the accessors the flows read answers with
// (str, strOr, num, boolv, member and the action readers) never fail on any shape of value.
#include "service/actions.h"
#include "service/json_value.h"
#include "tests/fuzz/fuzz_support.h"

#include <cmath>
#include <cstdlib>

namespace {

using namespace velquin;
using fuzz::require;

constexpr std::string_view kFallback = "\x01 fallback";
// Keys the flows look up in answers, and one no answer has.
constexpr std::string_view kKeys[] = {"ok",   "message",     "error",   "csrf",        "link_code",
                                      "code", "web_devices", "devices", "recent_auth", "\xFF absent"};

void checkAccessors(const Json& v) {
    const std::string s = str(v);
    switch (v.type()) {
    case Json::value_t::string:
        require(s == *v.get_ptr<const std::string*>(), "str gives a text unchanged");
        break;
    case Json::value_t::boolean: require(s == (v.get<bool>() ? "true" : "false"), "str of a literal"); break;
    case Json::value_t::number_integer:
    case Json::value_t::number_unsigned:
    case Json::value_t::number_float: {
        const double d = num(v);
        const double back = std::strtod(s.c_str(), nullptr);
        require(back == d || (std::isnan(d) && std::isnan(back)),
                "str of a number reads back as that number");
        break;
    }
    default: require(s.empty(), "str of null, a list or an object is empty"); break;
    }
    if (!v.is_number()) require(num(v) == 0, "num of anything but a number is 0");
    require(boolv(v) == (v.is_boolean() && v.get<bool>()), "boolv holds only for the literal true");
    const std::string orFallback = strOr(v, kFallback);
    require(orFallback == (trimSpace(s).empty() ? std::string(kFallback) : s),
            "strOr gives the text unless it is blank");
}

// Every node, depth first, within a budget so that wide documents stay quick.
void walk(const Json& v, int depth, int& budget) {
    require(depth <= kMaxJsonDepth, "a decoded document is no deeper than the limit");
    if (--budget < 0) return;
    checkAccessors(v);
    for (const std::string_view key : kKeys) {
        const Json& m = member(v, key);
        if (v.is_object() && v.contains(key))
            require(&m == &v.find(key).value(), "member finds an existing member");
        else
            require(m.is_null(), "member of a missing key is null");
    }
    if (v.is_object()) {
        require(recentAuthOf(v) == boolv(v, "recent_auth"), "recent_auth counts only when true");
        (void)linkCodeOf(v);
        for (const Json& device : linkedDevicesOf(v))
            require(device.is_object(), "linked devices are objects");
    }
    if (v.is_structured())
        for (const Json& child : v)
            walk(child, depth + 1, budget);
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string_view bytes = fuzz::bytesOf(data, size);

    const std::string_view trimmed = trimSpace(bytes);
    require(trimSpace(trimmed) == trimmed, "trimming is idempotent");

    const auto value = decodeJSON(bytes);
    if (!value) return 0;
    int budget = 4096;
    walk(*value, 1, budget);

    const std::string encoded = encodeJSON(*value);
    const auto again = decodeJSON(encoded);
    require(again.has_value(), "an encoded value decodes");
    require(*again == *value, "decode -> encode -> decode gives the same value");
    require(encodeJSON(*again) == encoded, "encoding is stable");
    return 0;
}
