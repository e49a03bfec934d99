#pragma once
// The version text the station logs at start-up, shows on its info panel and
// writes into its light-curve and overview headers.
inline constexpr char kVersionText[] = "SW-version 1.25, Mervane";
