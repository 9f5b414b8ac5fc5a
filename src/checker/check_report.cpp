#include "checker/check_report.h"

#include <cstdio>

namespace kavo::checker {
namespace {

constexpr int kShownProblemsPerSubject = 4;
constexpr int kSubjectColumns = 20;

}  // namespace

std::string Hex(unsigned value, int digits) {
  char text[16];
  std::snprintf(text, sizeof text, "%0*Xh", digits, value);
  return text;
}

std::string Address(unsigned seg, unsigned off) {
  char text[16];
  std::snprintf(text, sizeof text, "%04X:%04X", seg & 0xFFFF, off & 0xFFFF);
  return text;
}

void CheckReport::Line(Outcome outcome, std::string_view subject, std::string_view text) {
  const char* word = "PASS";
  switch (outcome) {
    case Outcome::kPass:
      ++passes_;
      break;
    case Outcome::kWarn:
      ++warnings_;
      word = "WARN";
      break;
    case Outcome::kFail:
      ++failures_;
      word = "FAIL";
      break;
  }
  if (outcome != Outcome::kPass) {
    int& shown = problems_[std::string(subject)];
    if (shown >= kShownProblemsPerSubject) {
      ++hidden_[std::string(subject)];
      return;
    }
    ++shown;
  }
  std::string padded(subject);
  if (padded.size() < kSubjectColumns) padded.resize(kSubjectColumns, ' ');
  out_ << word << ' ' << padded << ' ' << text << '\n';
}

void CheckReport::Note(std::string_view text) { out_ << "     " << text << '\n'; }

void CheckReport::Summary() {
  for (const auto& [subject, count] : hidden_) {
    Note(subject + ": " + std::to_string(count) + " more problems of this function not shown");
  }
  out_ << passes_ + warnings_ + failures_ << " checks: " << passes_ << " passed, " << warnings_
       << (warnings_ == 1 ? " warning, " : " warnings, ") << failures_ << " failed\n";
}

}  // namespace kavo::checker
