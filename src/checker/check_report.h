// The checker's report: one line per check, "PASS", "WARN" or "FAIL", the function (or the part
// of the module) it concerns, and what was expected against what the module did.
#pragma once

#include <map>
#include <ostream>
#include <string>
#include <string_view>

namespace kavo::checker {

enum class Outcome { kPass, kWarn, kFail };

class CheckReport {
 public:
  explicit CheckReport(std::ostream& out) : out_(out) {}

  void Pass(std::string_view subject, std::string_view text) {
    Line(Outcome::kPass, subject, text);
  }
  void Warn(std::string_view subject, std::string_view text) {
    Line(Outcome::kWarn, subject, text);
  }
  void Fail(std::string_view subject, std::string_view text) {
    Line(Outcome::kFail, subject, text);
  }
  void Line(Outcome outcome, std::string_view subject, std::string_view text);
  // A line that is no check (the per-frame figures, the summary).
  void Note(std::string_view text);

  int passes() const { return passes_; }
  int warnings() const { return warnings_; }
  int failures() const { return failures_; }
  // "N checks: P passed, W warnings, F failed".
  void Summary();

 private:
  std::ostream& out_;
  int passes_ = 0;
  int warnings_ = 0;
  int failures_ = 0;
  // Repeated problems of one subject are shown a few times, then counted.
  std::map<std::string, int, std::less<>> problems_;
  std::map<std::string, int, std::less<>> hidden_;
};

// "1234h", "0A5Fh"; "1234:0056" for an address.
std::string Hex(unsigned value, int digits = 4);
std::string Address(unsigned seg, unsigned off);

}  // namespace kavo::checker
