// The one error type of the program. Every failure that ends an operation is thrown as an
// Error (or a type derived from it) whose message says what failed and what to do about it.
#pragma once

#include <stdexcept>
#include <string>

namespace zelvo {

class Error : public std::runtime_error {
  public:
    explicit Error(const std::string& message) : std::runtime_error(message) {}
};

}  // namespace zelvo
