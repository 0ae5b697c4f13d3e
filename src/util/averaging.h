#pragma once
// The console's running averages, which the report models: how the logged angle lags the swing.

constexpr long double AvFactor = 0.1L;
// The logged precession angle is the running average of the far ends, one a period, and a record falls
// three quarters of a period after the far end it last took in: a steadily turning swing's angle comes
// out this many periods late.
constexpr double AngleLagPeriods = static_cast<double>((1 - AvFactor) / AvFactor) + 0.75;
