#include "core/src/ai/prompts.h"

#include <gtest/gtest.h>
