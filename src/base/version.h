#pragma once
// The version text the station logs at start-up, shows on its info panel and
// writes into its light-curve and overview headers. The number comes from the
// build (the project's version), so every program and file says the same.
#ifndef MERVANE_VERSION
#error "MERVANE_VERSION is set by the build"
#endif
inline constexpr char kVersionNumber[] = MERVANE_VERSION;
inline constexpr char kVersionText[] = "SW-version " MERVANE_VERSION ", Mervane";
