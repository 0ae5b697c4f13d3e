#pragma once
// The simulated world's settings: the pendulum's swing and place on the Earth, and the controller's
// sensors. Plain data and its range check; shared by the pendulum, the firmware and the program.
#include "util/number_range.h"
#include "util/physics.h"

#include <cstdint>
#include <limits>

namespace sim {

enum class DriveKind {
    Ideal,  // pushes along the motion at the centre and sideways at the far ends to hold the minor axis
    Centre, // pushes along the motion at the centre pass only, as a real drive coil does
};
enum class DragKind { Linear, Quadratic };

struct Config {
    // Local g, m/s^2: with the period it gives the length.
    double Gravity = physics::Gravity;
    double Period_s = 8.0;        // full swing period, pendulum time; the length follows from it
    double Latitude_deg = 52.0;   // north positive
    bool Earth = true;            // the Earth turns under the pendulum
    double Speedup = 1.0;         // multiplies the Earth's rotation rate
    double StartAngle_deg = 30.0; // direction of the swing's far end at the start, ccw from east
    double Amplitude_mm = 230.0;  // amplitude at the start
    // Signed minor axis at the start: positive when the bob runs counter-clockwise seen from above.
    // It is the bob's distance from the centre as it passes there, which is what the console measures.
    double MinorAxis_mm = 4.0;
    double MinorDrift_mmPerHour = 0.0; // while the drive runs, the minor axis moves at this rate
    double DecayTime_s = 3600.0;       // amplitude e-folding time of the free swing; infinity for none
    // Quadratic drag: the amplitude falls as 1 / (1 + t / DecayTime_s) from the start amplitude.
    DragKind Drag = DragKind::Linear;
    DriveKind Drive = DriveKind::Ideal;
    double Anisotropy = 0.0;         // the suspension's (T_long - T_short) / T
    double AnisotropyAxis_deg = 0.0; // direction of the long-period axis, ccw from east
    // Released from rest in the hall at the start point: the minor axis comes from the Earth's turn
    // instead of MinorAxis_mm.
    bool ReleaseAtRest = false;
    double RimRadius_mm = 150.0; // where the rim coil really is
    double HallZeroNS = 0.0;     // zero offset of the Hall pairs, position units
    double HallZeroEW = 0.0;
    double HallNoise = 0.3; // standard deviation per sensor, ADC counts
    // Each pair's ratio reads u + K3 u^3 with u = own position + Kx * the other pair's position.
    double HallNonlinearity = 0.0; // K3; the zero offsets are added after it
    double HallCrosstalk = 0.0;    // Kx
    double MissRate = 0.0;         // probability that a pass goes unseen
    uint64_t Seed = 1;
};

// The settings' ranges, for the range check and the command line alike. Some settings are bounded by
// others too (the amplitude by the length, the minor axis by the amplitude, the speed-up by the period).
inline constexpr NumberRange PeriodRange_s{1.0, 60.0};
inline constexpr NumberRange SpeedupRange{0.0, std::numeric_limits<double>::infinity(), true};
inline constexpr NumberRange AngleRange_deg{-360.0, 360.0}; // the start's and the long axis's
inline constexpr NumberRange AmplitudeRange_mm{1.0, 600.0};
inline constexpr NumberRange MinorAxisRange_mm{-100.0, 100.0};
inline constexpr NumberRange MinorDriftRange_mmPerHour{-100.0, 100.0};
inline constexpr NumberRange DecayTimeRange_s{60.0, std::numeric_limits<double>::infinity()};
inline constexpr NumberRange AnisotropyRange{-0.01, 0.01};
inline constexpr NumberRange HallZeroRange{-0.5, 0.5};
inline constexpr NumberRange HallNoiseRange{0.0, 50.0};
inline constexpr NumberRange HallNonlinearityRange{-2.0, 2.0};
inline constexpr NumberRange HallCrosstalkRange{-0.5, 0.5};
inline constexpr NumberRange MissRateRange{0.0, 1.0};

// Throws std::invalid_argument naming the first field out of its range.
void Validate(const Config& c);

// The Earth's rotation rate as configured (sped up), rad/s; 0 without the Earth.
double EarthRate_radPerS(const Config& c);
// The Earth's turn of the swing as configured: physics::FoucaultRate_degPerHour times the speed-up,
// 0 without the Earth. Degrees per hour, ccw positive.
double FoucaultRate_degPerHour(const Config& c);
// The string's length from the period and the local g, m.
double Length_m(const Config& c);
// The turn of an elliptic swing by itself on the configured pendulum: physics::AiryRate_degPerHour with
// the length from the period. Degrees per hour, ccw positive; b_mm signed as MinorAxis_mm.
double AiryRate_degPerHour(const Config& c, double a_mm, double b_mm);
// The minor axis at the start: the configured one, or after a release from rest the one that the
// Earth's turn gives, omega_z a / omega (counter-clockwise in the north). mm, signed.
double StartMinorAxis_mm(const Config& c);
// The drag's rate of amplitude loss at amplitude a_mm, mm/s (0 without drag).
double DecayRate_mmPerS(const Config& c, double a_mm);

} // namespace sim
