// Environment variables set or unset for one scope.
#pragma once

#include <stdlib.h>

#include <optional>
#include <string>
#include <vector>

namespace orvane_test {

// Sets and unsets environment variables; when the scope ends (also when a failed assertion
// leaves the test early) every variable it touched gets back the value it had, or none.
class ScopedEnv {
 public:
  ScopedEnv() = default;
  ScopedEnv(const ScopedEnv&) = delete;
  ScopedEnv& operator=(const ScopedEnv&) = delete;
  ~ScopedEnv() {
    for (auto it = saved_.rbegin(); it != saved_.rend(); ++it) {
      if (it->value) {
        setenv(it->name.c_str(), it->value->c_str(), 1);
      } else {
        unsetenv(it->name.c_str());
      }
    }
  }
  void Set(const std::string& name, const std::string& value) {
    Save(name);
    setenv(name.c_str(), value.c_str(), 1);
  }
  void Unset(const std::string& name) {
    Save(name);
    unsetenv(name.c_str());
  }

 private:
  struct Saved {
    std::string name;
    std::optional<std::string> value;
  };
  void Save(const std::string& name) {
    for (const Saved& s : saved_) {
      if (s.name == name) return;
    }
    const char* old = getenv(name.c_str());
    saved_.push_back({name, old ? std::optional<std::string>(old) : std::nullopt});
  }
  std::vector<Saved> saved_;
};

}  // namespace orvane_test
