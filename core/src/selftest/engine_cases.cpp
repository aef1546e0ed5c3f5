// Cases 8 and 10: whole runs of the assistant engine against the mock provider.
#include "core/src/selftest/selftest.h"

namespace selftest {

// Until the engine joins this build these two cases can't run.
CaseOutcome case_mock_ai_run(SelfTestContext&) {
  return std::unexpected(std::string("the engine isn't built yet"));
}
CaseOutcome case_web_toggle(SelfTestContext&) {
  return std::unexpected(std::string("the engine isn't built yet"));
}

}  // namespace selftest
