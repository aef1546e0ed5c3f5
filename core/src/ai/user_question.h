// A multiple-choice question of the assistant's `ask_user` tool.
#pragma once

#include <string>
#include <vector>

struct UserQuestion {
  std::string question;
  std::vector<std::string> options;  // two to four

  friend bool operator==(const UserQuestion&, const UserQuestion&) = default;
};
