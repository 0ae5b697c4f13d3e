#pragma once
// The controller firmware that the simulator stands in for, attached to a simulated pendulum: the drive
// and its pulse width, the position counter and half-swing flag, the pass readings of the centre and rim
// coils, the Hall sensors, the status word, the commands it takes and the report it answers with.
#include "config.h"
#include "link/datagrams.h"
#include "pendulum.h"
#include "util/averaging.h"

#include <cstdint>
#include <string>
#include <vector>

namespace sim {

constexpr double CountsPerPeriod = MaxPositionCounts; // position counts in one full swing period
constexpr double ReportInterval_s = SampleInterval_s; // the console asks ten times a second
constexpr double HallScale_mm = 500.0;                // bob displacement that moves (N-S)/(N+S) by 1
constexpr double HallRest = HallOffset;               // sensor reading with the bob at rest over the centre
constexpr uint16_t FirmwareVersion = 9001;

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

class Firmware {
public:
    // Starts as if the controller had been running: the pendulum (fresh, at its start one period back)
    // is run through the first centre passes, whose readings are taken and their bits dropped.
    Firmware(const Config& c, Pendulum& pendulum);
    Firmware(const Firmware&) = delete;
    Firmware& operator=(const Firmware&) = delete;

    // Advances pendulum time; dt must be finite and not negative.
    void Step(double dt_s);
    // Takes one command datagram's word and parameters; returns what an operator should be told.
    std::vector<std::string> ApplyCommand(const DecodedCommand& c);
    // The report at the current time. Pass events up to the report nearest them are consumed here.
    Report BuildReport();

    double Time_s() const { return t_; } // the reports' time; the pendulum runs ahead of it
    bool HalfSwingFlag() const;          // of the half swing under way
    // The pendulum's index of the centre pass that opened the half swing under way.
    int64_t HalfOpenedBy() const { return originIndex_; }
    double DriveWidth() const { return width_; }
    bool HaveSync() const { return haveSync_; }
    const PendulumParameters& Parameters() const { return params_; }

private:
    double CountRate() const { return CountsPerPeriod / cfg_.Period_s; }
    double Amplitude_mm() const; // of the swing at the reports' time
    bool RimSeen(int rim, double counts) const;
    void ProcessEvents(uint16_t& status);
    void StartHalf();
    void UpdateDrive(double amplitude_mm);
    bool ParametersConsistent() const;

    Config cfg_;
    Pendulum& pendulum_;
    Rng rng_;
    PendulumParameters params_;
    double t_ = 0.0;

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
    uint16_t pendingStatus_ = 0; // pass bits of events taken during Step, for the next report

    // The current half swing: opened by the controller's pass number passIndex_, the pendulum's
    // pass originIndex_ at true time origin_.
    int64_t passIndex_ = -1;
    int64_t originIndex_ = -1;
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
