#include "core/src/ai/chat.h"

#include <gtest/gtest.h>
