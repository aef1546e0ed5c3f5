// Stand-in until the tools module lands: no definitions, and every call answered with an
// error the model can read. Removed when the real executor is merged.
#include "core/src/ai/tools.h"

namespace tools {

nlohmann::json definitions() {
  return nlohmann::json::array();
}

ToolOutcome execute(ToolContext&, std::string_view name, const nlohmann::json&) {
  return ToolOutcome::Reply{"Error: the tool " + std::string(name) + " isn't available.", {}};
}

std::string activity_line(std::string_view name, const nlohmann::json&) {
  return std::string(name);
}

}  // namespace tools
