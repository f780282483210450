#pragma once
// The error value of the stand-in service: a machine-readable code (sent as "error") and a
// sentence for people (sent as "message").
#include <expected>
#include <string>

namespace devservice {

struct Failure {
    std::string code;
    std::string message;
};

template <class T> using Result = std::expected<T, Failure>;

inline std::unexpected<Failure> fail(std::string code, std::string message) {
    return std::unexpected(Failure{std::move(code), std::move(message)});
}

} // namespace devservice
