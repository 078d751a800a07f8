// The failure codes with which a property assignment or a conversion refuses; Open file tells
// them apart by the code.
#pragma once

#include <stdexcept>

namespace tunelet::player {

enum class FailureCode : int {
  kTypeMismatch = 13,           // A text that should be a number is not one.
  kInvalidPropertyValue = 380,  // A control refused the value given to one of its properties.
};

class Failure : public std::runtime_error {
 public:
  explicit Failure(FailureCode code)
      : std::runtime_error(code == FailureCode::kTypeMismatch ? "type mismatch" : "invalid property value"),
        code_(code) {}
  FailureCode code() const { return code_; }

 private:
  FailureCode code_;
};

}  // namespace tunelet::player
