// The main of host test programs on the engine stand-in: a case during which the stand-in
// reported a use of the engine's interface that the real engine does not allow fails, naming what
// was reported; a report made between cases fails the next case, one made after the last case
// the program.
#include <gtest/gtest.h>

#include <iostream>
#include <string>

#include "test_engine.h"

namespace {

// The reports so far, one per line, and none left.
std::string TakeReports() {
  std::string reports;
  for (const std::string& report : engine_testing::TakeEngineReports()) reports += "\n  " + report;
  return reports;
}

class EngineReportListener : public ::testing::EmptyTestEventListener {
 public:
  void OnTestStart(const ::testing::TestInfo&) override { between_cases_ = TakeReports(); }

  void OnTestEnd(const ::testing::TestInfo& test) override {
    std::string reports = between_cases_ + TakeReports();
    between_cases_.clear();
    if (reports.empty()) return;
    ADD_FAILURE() << test.test_suite_name() << "." << test.name()
                  << " used the engine as the real one does not allow (or a case before it did, "
                     "after it ended):"
                  << reports;
  }

 private:
  std::string between_cases_;
};

}  // namespace

int main(int argc, char** argv) {
  ::testing::InitGoogleTest(&argc, argv);
  ::testing::UnitTest::GetInstance()->listeners().Append(new EngineReportListener());
  int result = RUN_ALL_TESTS();
  std::string late = TakeReports();
  if (!late.empty()) {
    std::cerr << "After the last case the engine was used as the real one does not allow:" << late
              << std::endl;
    return 1;
  }
  return result;
}
