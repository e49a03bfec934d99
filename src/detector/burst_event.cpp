/*
 * Converts burst types to their written names and back through one table, so a written name reads
 * back as the same type. A type outside the table is written as UNCLF, while an unknown name gives
 * nullopt.
 */
#include "detector/burst_event.h"

#include <array>
#include <utility>

namespace {

constexpr std::array<std::pair<BurstType, std::string_view>, 5> kNames{{
    {BurstType::III, "III"},
    {BurstType::II, "II"},
    {BurstType::IV, "IV"},
    {BurstType::SINGLE, "SINGLE"},
    {BurstType::UNCLF, "UNCLF"},
}};

}  // namespace

std::string_view BurstTypeName(BurstType type) {
  for (const auto& [t, name] : kNames) {
    if (t == type) return name;
  }
  return "UNCLF";
}

std::optional<BurstType> BurstTypeFromName(std::string_view name) {
  for (const auto& [t, text] : kNames) {
    if (text == name) return t;
  }
  return std::nullopt;
}
