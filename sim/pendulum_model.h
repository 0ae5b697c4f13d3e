#pragma once
// The controller simulator's pendulum: a long pendulum on a precessing elliptic track, seen through the
// controller's counters, coils and Hall sensors. Pure: no sockets, no clocks; time moves only by Step().
#include "link/datagrams.h"

#include <cstdint>
#include <string>
#include <vector>

namespace sim {

constexpr double CountsPerPeriod = 41293.0; // position counts in one full swing period
constexpr double ReportInterval_s = 0.1;    // the console asks ten times a second
constexpr double SiderealDay_s = 86164.0905;
constexpr double HallScale_mm = 500.0; // bob displacement that moves (N-S)/(N+S) by 1
constexpr double HallRest = 85.0;      // sensor reading with the bob at rest over the centre
constexpr uint16_t FirmwareVersion = 9001;

struct Config {
    double Period_s = 8.0;        // full swing period, pendulum time
    double Latitude_deg = 52.0;   // north positive
    double Speedup = 1.0;         // multiplies the precession only
    double StartAngle_deg = 30.0; // true precession angle at the start, ccw from east
    double Amplitude_mm = 230.0;  // amplitude at the start
    double MinorAxis_mm = 4.0;    // signed: positive when the bob runs counter-clockwise seen from above
    double RimRadius_mm = 150.0;  // where the rim coil really is
    double HallZeroNS = 0.0;      // zero offset of the Hall pairs, position units
    double HallZeroEW = 0.0;
    double HallNoise = 0.3; // standard deviation per sensor, ADC counts
    double MissRate = 0.0;  // probability that a pass goes unseen
    uint64_t Seed = 1;
};

// Throws std::invalid_argument naming the first field out of its range.
void Validate(const Config& c);

// Turn of the swing's major axis in degrees per hour of pendulum time; negative is clockwise from above.
double PrecessionRate_degPerHour(const Config& c);

// xoshiro256** seeded by splitmix64: the same sequence on every platform and library.
class Rng {
public:
    explicit Rng(uint64_t seed);
    uint64_t Next();
    double Uniform(); // [0, 1)
    double Gauss();   // standard normal

private:
    uint64_t s_[4];
};

class PendulumModel {
public:
    explicit PendulumModel(const Config& c);

    // Advances pendulum time; dt must be finite and not negative.
    void Step(double dt_s);
    // Takes one command datagram's word and parameters; returns what an operator should be told.
    std::vector<std::string> ApplyCommand(const DecodedCommand& c);
    // The report at the current time. Pass events up to the report nearest them are consumed here.
    Report BuildReport();

    // The truth, for the status line and the tests.
    double Time_s() const { return t_; }
    // Direction of the farthest point reached in the half swing that carries the half-swing flag,
    // degrees counter-clockwise from east, -180..180: what the console's precession angle measures.
    double TrueAngle_deg() const;
    double MinorAxis_mm() const { return cfg_.MinorAxis_mm; }
    double Amplitude_mm() const { return amplitude_; }
    double TruePosNS_mm() const;
    double TruePosEW_mm() const;
    double PrecessionRate_degPerHour() const { return sim::PrecessionRate_degPerHour(cfg_); }
    double DriveWidth() const { return width_; }
    bool HaveSync() const { return haveSync_; }
    const PendulumParameters& Parameters() const { return params_; }
    const Config& Settings() const { return cfg_; }

private:
    enum class Event { None, Center, Rim1, Rim2 };

    double CountRate() const { return CountsPerPeriod / cfg_.Period_s; }
    double Omega() const;
    double PassTime(int64_t k) const; // true time of centre pass k
    bool HalfSwingFlag() const;
    double RimCounts(int rim) const; // counts after the centre pass, NaN when not crossed
    bool RimSeen(int rim, double counts) const;
    double RimDeclareTime(int rim) const;
    double CenterDeclareTime() const;
    void ProcessEvents(uint16_t& status);
    void StartHalf();
    void UpdateDrive(double amplitude);
    bool ParametersConsistent() const;
    void Position(double& east_mm, double& north_mm, double& alongVelocity, double& along_mm) const;

    Config cfg_;
    Rng rng_;
    PendulumParameters params_;
    double t_ = 0.0;
    double theta_deg_ = 0.0; // direction of the major axis on the side reached in the odd halves
    double amplitude_ = 0.0;

    // Commands held from the latest datagram.
    bool enableDrive_ = false;
    bool forceMin_ = false;
    bool forceMax_ = false;
    bool holdPower_ = false;
    bool chargeBattery_ = false;

    // Controller state.
    bool inverted_ = false;
    bool haveSync_ = true;
    double syncLostAt_ = 0.0;
    bool didReset_ = false;
    bool didResync_ = false;
    double width_ = 0.0;
    bool widthAtMin_ = false;
    bool widthAtMax_ = false;

    // The current half swing: opened by centre pass passIndex_ (true time origin_).
    int64_t passIndex_ = -1;
    double origin_ = 0.0;
    bool rimDone_[2] = {false, false};
    bool rimLost_[2] = {false, false};
    bool centerLost_ = false; // the pass that closes this half will go unseen

    // Latched pass readings.
    uint16_t tPassCenter_ = 0;
    uint16_t tPassRim_[2] = {0, 0};
    uint16_t amplitudeFromRim_ = 0;
    uint8_t aPeakCenter_ = 0;
    uint8_t aPeakRim_[2] = {0, 0};

    // Slow drifts, as deviations from their means.
    double temperature_ = 0.0;
    double humidity_ = 0.0;
    double pressure_ = 0.0;
    double battery_ = 0.0;
};

} // namespace sim
