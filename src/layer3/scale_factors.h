// Placeholder until the scale-factor stage is merged.
#pragma once
#include <array>
#include <cstdint>
namespace zorbe::layer3 {
struct ScaleFactors { std::array<std::int32_t, 39> value{}; };
}
