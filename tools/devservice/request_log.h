#pragma once
// What the service received, for tests to inspect, with every credential blanked out:
// passwords, secrets, recovery and link codes, provisioning URIs and cookie values.
#include <cstddef>
#include <cstdint>
#include <deque>
#include <string>

#include "tools/devservice/http_message.h"

namespace devservice {

class RequestLog {
  public:
    explicit RequestLog(std::size_t capacity = 5000) : capacity_(capacity) {}

    void record(const Request& request, std::int64_t timeMs);
    // Entries with a sequence number above `after`, oldest first.
    json entries(std::int64_t after) const;
    void clear();

  private:
    std::size_t capacity_;
    std::int64_t nextSeq_ = 1;
    std::deque<json> entries_;
};

// Exposed for the tests of the redaction itself.
std::string redactedMarker(std::string_view value);
json redactJSON(const json& value);
std::string redactCookieHeader(std::string_view header);

} // namespace devservice
