#include "platform/ini/ini_file.h"

#include <gtest/gtest.h>

TEST(IniFile, Placeholder) { SUCCEED(); }
