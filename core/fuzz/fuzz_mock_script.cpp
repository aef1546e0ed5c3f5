// The mock provider's script reader on any text: no crash, hang or blow-up; a
// script it refuses is refused with a message that names where.
#include <string>
#include <string_view>

#include "core/fuzz/fuzz_support.h"
#include "core/src/ai/mock.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  std::string_view INPUT = fuzz::as_text(data, size);
  std::expected<mock::MockScript, std::string> script = mock::MockScript::from_json_text(INPUT);
  if (!script) {
    FUZZ_CHECK(!script.error().empty(), "a refusal without a message");
    return 0;
  }
  // Handing out every response of the script, and one more, keeps to the script.
  mock::MockState state(std::move(*script));
  std::size_t count = 0;
  for (;;) {
    mock::MockTurn turn = state.take_chat_turn("{}");
    if (!turn.response) break;
    FUZZ_CHECK(++count <= size, "more responses than the script can hold");
  }
  FUZZ_CHECK(state.request_log().size() == count + 1, "requests " + std::to_string(state.request_log().size()));
  return 0;
}
