#pragma once
// The console's sampling and running averages, which the report models: how its logged angle lags and
// leads the swing.

constexpr long double AvFactor = 0.1L;
// The logged precession angle is the running average of the far ends, one a period, and a record falls
// three quarters of a period after the far end it last took in: a steadily turning swing's angle comes
// out this many periods late.
constexpr double AngleLagPeriods = static_cast<double>((1 - AvFactor) / AvFactor) + 0.75;
// That lag as an angle, for a swing of this period turning at this rate.
constexpr double AngleLagDeg(double period_s, double rateDegPerHour) {
    return AngleLagPeriods * period_s / 3600.0 * rateDegPerHour;
}
// The console trades a datagram with the controller, and takes a sample, every tick of this length.
constexpr double SampleInterval_s = 0.1;
// The far end is found on the first sample that is nearer than the one before: on an open swing that
// sample has gone on round the ellipse, and the direction leads by (b/a) omega dt, dt from half a tick
// to a tick and a half after the true far end: a tick on the mean.
constexpr double FarEndLate_s = SampleInterval_s;
