// Base64 in the standard alphabet with padding (RFC 4648, section 4), for the data
// URLs of attachments handed to the model.
#pragma once

#include <string>
#include <string_view>

namespace base64 {

[[nodiscard]] std::string encode(std::string_view bytes);

}  // namespace base64
