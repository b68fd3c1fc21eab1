#pragma once

#include <string_view>
#include <vector>

// The descriptions shipped with the program, as their files hold them.
struct ShippedChipText {
    const char* file;
    std::string_view text;
};
const std::vector<ShippedChipText>& ShippedChipTexts();
