#pragma once
// Requests and responses as plain records, so the service can be driven without sockets.
#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include <nlohmann/json.hpp>

namespace devservice {

using json = nlohmann::json;

struct Header {
    std::string name;
    std::string value;
};

// One part of a multipart/form-data body (the socket layer splits the body).
struct FormPart {
    std::string name;
    std::string filename;
    std::string contentType;
    std::string content;
};

struct Request {
    std::string method;
    std::string target; // path and query exactly as sent
    std::vector<Header> headers;
    std::string body;
    bool multipart = false;
    std::vector<FormPart> parts;

    std::string path() const;
    std::string query() const;
    // First value of a header, names compared without regard to case; empty when absent.
    std::string header(std::string_view name) const;
    bool hasHeader(std::string_view name) const;
    const FormPart* part(std::string_view name) const;
};

struct Response {
    int status = 200;
    std::vector<Header> headers;
    std::string body;
    // Transport faults carried out by the socket layer, never by the logic.
    int delayMs = 0;
    bool drop = false;
    // When 0 or more: announce the whole body's length but send only this many bytes of it,
    // then close the connection.
    long truncateTo = -1;

    void setHeader(std::string name, std::string value);
    std::string header(std::string_view name) const;
};

bool equalsIgnoreCase(std::string_view a, std::string_view b);

Response jsonResponse(int status, const json& body);
// A refusal: "ok" false with a machine code and a human message.
Response refusal(int status, std::string_view code, std::string_view message);

// Percent-decoding; plusIsSpace for application/x-www-form-urlencoded. nullopt on a bad escape.
std::optional<std::string> percentDecode(std::string_view text, bool plusIsSpace);
std::string percentEncode(std::string_view text);

using Pairs = std::vector<std::pair<std::string, std::string>>;
std::optional<Pairs> parseQueryPairs(std::string_view text, bool plusIsSpace);
std::optional<std::string> findPair(const Pairs& pairs, std::string_view name);

// Cookie header → name/value (first occurrence of a name wins).
std::map<std::string, std::string> parseCookieHeader(std::string_view header);

// IMF-fixdate ("Sun, 06 Nov 1994 08:49:37 GMT") for Set-Cookie Expires and Date.
std::string httpDate(std::int64_t unixMs);

// Well-formed UTF-8 (no overlong forms, surrogates or values above U+10FFFF).
bool validUtf8(std::string_view text);

// Serialisation that never throws: text that is not UTF-8 is written with replacement
// characters instead of failing.
std::string dumpJSON(const json& value, int indent = -1);

// JSON parse that never throws; nullopt unless the text is a JSON object.
std::optional<json> parseObject(std::string_view text);

// Member accessors that never throw on untrusted data.
std::string textMember(const json& object, std::string_view key);
bool hasText(const json& object, std::string_view key);

} // namespace devservice
