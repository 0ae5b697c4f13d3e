// The controller firmware's side of the simulator: it takes the pendulum's passes as the controller's
// coils and counters see them, runs the drive, takes commands and builds the reports.
#include "firmware.h"

#include <algorithm>
#include <cmath>
#include <fmt/format.h>
#include <limits>
#include <numbers>
#include <stdexcept>

namespace sim {

namespace {

constexpr double Pi = std::numbers::pi;
constexpr double RefDecay_s = 3600.0;     // the drive is sized for this e-folding time of the swing
constexpr double RefAmplitude_mm = 230.0; // the coils' peaks are scaled to this swing
constexpr double HoldWidth = 40.0;        // pulse width that holds the reference amplitude there
constexpr double DriveGain = RefAmplitude_mm / (RefDecay_s * HoldWidth); // mm/s of amplitude per width unit
constexpr double Lookahead_s = ReportInterval_s; // the pendulum runs this far ahead of the reports
constexpr double DriveKp = 4.0;                  // width units per mm of amplitude error
constexpr double CoilReach_mm = 25.0;            // distance at which a coil's induced signal peaks
constexpr double CenterJitter = 3.0;             // counts, standard deviation
constexpr double RimJitter = 6.0;
constexpr double SyncSettle_s = 0.5; // a pass this soon after a resync does not count for sync

// Rounds to the nearest (halves to even) and clamps; a non-finite value gives lo.
template <typename T> T ToInt(double v, double lo, double hi) {
    if (!std::isfinite(v))
        return static_cast<T>(lo);
    return static_cast<T>(std::nearbyint(std::clamp(v, lo, hi)));
}
uint8_t ToByte(double v) {
    return ToInt<uint8_t>(v, 0.0, 255.0);
}
uint16_t ToU16(double v) {
    return ToInt<uint16_t>(v, 0.0, 65535.0);
}
int16_t ToI16(double v) {
    return ToInt<int16_t>(v, -32768.0, 32767.0);
}

// Induced coil signal of a magnet passing at velocity v (relative to vRef), at distance d from the coil.
double CoilSignal(double d_mm, double v, double vRef) {
    if (!(vRef > 0))
        return 0.0;
    const double x = d_mm / CoilReach_mm;
    return (v / vRef) * x * std::exp(0.5 * (1.0 - x * x));
}

// Ornstein-Uhlenbeck step, exact for any h.
double Drift(double x, double sigma, double tau_s, double h, Rng& rng) {
    const double k = std::exp(-h / tau_s);
    return x * k + sigma * std::sqrt(1.0 - k * k) * rng.Gauss();
}

uint64_t SplitMix(uint64_t& x) {
    uint64_t z = (x += 0x9E3779B97F4A7C15ull);
    z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9ull;
    z = (z ^ (z >> 27)) * 0x94D049BB133111EBull;
    return z ^ (z >> 31);
}

uint64_t Rotl(uint64_t x, int k) {
    return (x << k) | (x >> (64 - k));
}

std::string ParametersText(const PendulumParameters& p) {
    return fmt::format("TStartLookForCenter={} TMissedCenter={} TStartLookForRim_1={} TMissedRim_1={} "
                       "TStartLookForRim_2={} TMissedRim_2={} TMinDriveWidth={} TMaxDriveWidth={} "
                       "TMidDrive={} RimCoilRadius_mm={} SetPoint_Amplitude_mm={}",
                       p.TStartLookForCenter, p.TMissedCenter, p.TStartLookForRim_1, p.TMissedRim_1,
                       p.TStartLookForRim_2, p.TMissedRim_2, p.TMinDriveWidth, p.TMaxDriveWidth, p.TMidDrive,
                       p.RimCoilRadius_mm, p.SetPoint_Amplitude_mm);
}

} // namespace

Rng::Rng(uint64_t seed) {
    for (auto& s : s_)
        s = SplitMix(seed);
}

uint64_t Rng::Next() {
    const uint64_t result = Rotl(s_[1] * 5, 7) * 9;
    const uint64_t t = s_[1] << 17;
    s_[2] ^= s_[0];
    s_[3] ^= s_[1];
    s_[1] ^= s_[2];
    s_[0] ^= s_[3];
    s_[2] ^= t;
    s_[3] = Rotl(s_[3], 45);
    return result;
}

double Rng::Uniform() {
    return static_cast<double>(Next() >> 11) * 0x1.0p-53;
}

double Rng::Gauss() {
    // Box-Muller; 1 - u keeps the logarithm finite.
    const double u = 1.0 - Uniform();
    const double v = Uniform();
    return std::sqrt(-2.0 * std::log(u)) * std::cos(2.0 * Pi * v);
}

Firmware::Firmware(const Config& c, Pendulum& pendulum) : cfg_(c), pendulum_(pendulum), rng_(c.Seed) {
    // The pendulum starts one period back: run it forwards through two centre passes and replay them,
    // dropping their bits.
    origin_ = pendulum_.Time_s();
    passIndex_ = 0;
    StartHalf();
    centerLost_ = false;
    rimDone_[0] = rimDone_[1] = true; // the piece of a half swing before the first pass
    pendulum_.AdvanceTo(Lookahead_s);
    uint16_t ignored = 0;
    ProcessEvents(ignored);
    passIndex_ = -1; // the half swing under way at t = 0 carries the flag
    didResync_ = false;
    UpdateDrive(Amplitude_mm());
}

double Firmware::Amplitude_mm() const {
    return pendulum_.EllipseOf(pendulum_.At(t_)).A * 1000.0;
}

// Odd halves carry the flag unless "Other Half" inverted it.
bool Firmware::HalfSwingFlag() const {
    return ((passIndex_ & 1) != 0) != inverted_;
}

bool Firmware::RimSeen(int rim, double counts) const {
    const double start = rim == 0 ? params_.TStartLookForRim_1 : params_.TStartLookForRim_2;
    const double missed = rim == 0 ? params_.TMissedRim_1 : params_.TMissedRim_2;
    return std::isfinite(counts) && !rimLost_[rim] && counts >= start && counts <= missed;
}

void Firmware::StartHalf() {
    rimDone_[0] = rimDone_[1] = false;
    // Always three draws, so that the sequence does not depend on the rate.
    centerLost_ = rng_.Uniform() < cfg_.MissRate;
    rimLost_[0] = rng_.Uniform() < cfg_.MissRate;
    rimLost_[1] = rng_.Uniform() < cfg_.MissRate;
}

// The controller's view of the passes: a seen pass is reported on the report nearest to it, a missed
// one once its time-out has run out; the pendulum runs ahead, so every pass that a report can carry
// is known by then.
void Firmware::ProcessEvents(uint16_t& status) {
    using Kind = Pendulum::Kind;
    const double omega = pendulum_.Omega();
    for (;;) {
        // The pass that closes this half swing, and the first rim crossings out and in before it.
        const Pendulum::Event* center = nullptr;
        const Pendulum::Event* crossing[2] = {nullptr, nullptr};
        for (const Pendulum::Event& e : pendulum_.Events()) {
            if (e.What == Kind::Center) {
                center = &e;
                break;
            }
            const int rim = e.What == Kind::RimOut ? 0 : 1;
            if (crossing[rim] == nullptr)
                crossing[rim] = &e;
        }
        int next = -1; // rim 0, rim 1, or 2 for the centre
        double best = std::numeric_limits<double>::infinity();
        double counts[2];
        for (int rim = 0; rim < 2; ++rim) {
            counts[rim] = crossing[rim] ? (crossing[rim]->T - origin_) * CountRate()
                                        : std::numeric_limits<double>::quiet_NaN();
            if (rimDone_[rim])
                continue;
            const double missed = rim == 0 ? params_.TMissedRim_1 : params_.TMissedRim_2;
            const double d = RimSeen(rim, counts[rim]) ? crossing[rim]->T - ReportInterval_s / 2.0
                                                       : origin_ + missed / CountRate();
            if (d <= t_ && d < best) {
                best = d;
                next = rim;
            }
        }
        if (center != nullptr) {
            const double d = centerLost_ ? std::max(origin_ + params_.TMissedCenter / CountRate(),
                                                    center->T + ReportInterval_s / 2.0)
                                         : center->T - ReportInterval_s / 2.0;
            if (d <= t_ && d < best)
                next = 2;
        }
        if (next < 0)
            return;

        if (next < 2) {
            const int rim = next;
            rimDone_[rim] = true;
            if (!RimSeen(rim, counts[rim])) {
                status |= rim == 0 ? st::MissedRim_1 : st::MissedRim_2;
                continue;
            }
            status |= rim == 0 ? st::SeenRim_1 : st::SeenRim_2;
            tPassRim_[rim] = ToU16(counts[rim] + RimJitter * rng_.Gauss());
            const double radialSwing_mm = crossing[rim]->Speed / omega * 1000.0;
            aPeakRim_[rim] = ToByte(120.0 * radialSwing_mm / RefAmplitude_mm + 1.5 * rng_.Gauss());
            if (rim == 0) {
                // The controller takes the swing as straight and sinusoidal over its last half period.
                const double half = tPassCenter_ > 0 ? tPassCenter_ : CountsPerPeriod / 2.0;
                const double s = std::sin(Pi * tPassRim_[0] / half);
                if (s > 0.0)
                    amplitudeFromRim_ = ToU16(params_.RimCoilRadius_mm / s);
            }
            continue;
        }

        // Centre pass: rim passes the controller has not seen by now are given up.
        for (int rim = 0; rim < 2; ++rim) {
            if (!rimDone_[rim]) {
                status |= rim == 0 ? st::MissedRim_1 : st::MissedRim_2;
                rimDone_[rim] = true;
            }
        }
        const Pendulum::Event pass = *center;
        pendulum_.TakeThroughCenter();
        const bool seen = !centerLost_;
        const double previous = origin_;
        ++passIndex_;
        origin_ = pass.T;
        originIndex_ = pass.Index;
        if (seen) {
            status |= st::SeenCenter;
            tPassCenter_ = ToU16((origin_ - previous) * CountRate() + CenterJitter * rng_.Gauss());
            const double swing_mm = pass.Speed / omega * 1000.0;
            aPeakCenter_ = ToByte(120.0 * swing_mm / RefAmplitude_mm + 1.5 * rng_.Gauss());
            if (!haveSync_ && origin_ >= syncLostAt_ + SyncSettle_s)
                haveSync_ = true;
        } else {
            status |= st::MissedCenter;
            didResync_ = true;
        }
        StartHalf();
    }
}

bool Firmware::ParametersConsistent() const {
    const auto& p = params_;
    return p.TStartLookForCenter < p.TMissedCenter && p.TStartLookForRim_1 < p.TMissedRim_1 &&
           p.TStartLookForRim_2 < p.TMissedRim_2 && p.TMinDriveWidth <= p.TMaxDriveWidth &&
           p.RimCoilRadius_mm > 0;
}

// The pulse width, and the push it gives the pendulum: the amplitude it adds per half swing, as speed
// at the centre.
void Firmware::UpdateDrive(double amplitude_mm) {
    const double lo = std::min(params_.TMinDriveWidth, params_.TMaxDriveWidth);
    const double hi = std::max(params_.TMinDriveWidth, params_.TMaxDriveWidth);
    const double setPoint = params_.SetPoint_Amplitude_mm;
    widthAtMin_ = forceMin_;
    widthAtMax_ = forceMax_;
    if (forceMax_) {
        width_ = hi;
    } else if (forceMin_) {
        width_ = lo;
    } else if (enableDrive_) {
        const double hold = std::isinf(cfg_.DecayTime_s)    ? 0.0
                            : cfg_.Drag == DragKind::Linear ? setPoint / (cfg_.DecayTime_s * DriveGain)
                                                            : DecayRate_mmPerS(cfg_, setPoint) / DriveGain;
        width_ = std::clamp(hold + DriveKp * (setPoint - amplitude_mm), lo, hi);
        widthAtMin_ = width_ <= lo;
        widthAtMax_ = width_ >= hi;
    } else {
        width_ = 0.0;
    }
    const double push = enableDrive_ && width_ > 0.0
                            ? pendulum_.Omega() * DriveGain * width_ * (cfg_.Period_s / 2.0) / 1000.0
                            : 0.0;
    pendulum_.SetDrive(enableDrive_, push);
}

void Firmware::Step(double dt_s) {
    if (!std::isfinite(dt_s) || dt_s < 0.0)
        throw std::invalid_argument("time step must be finite and not negative");
    double left = dt_s;
    while (left > 0.0) {
        // The controller corrects its pulse width at least once a second.
        const double h = std::min(left, 1.0);
        left -= h;
        UpdateDrive(pendulum_.EllipseOf(pendulum_.Now()).A * 1000.0);
        pendulum_.AdvanceTo(t_ + h + Lookahead_s);
        temperature_ = Drift(temperature_, 0.3, 1800.0, h, rng_);
        humidity_ = Drift(humidity_, 3.0, 3600.0, h, rng_);
        pressure_ = Drift(pressure_, 4.0, 21600.0, h, rng_);
        battery_ = Drift(battery_, 40.0, 900.0, h, rng_);
        t_ += h;
        // Passes of a long step are taken as they come; their bits wait for the next report.
        ProcessEvents(pendingStatus_);
    }
}

std::vector<std::string> Firmware::ApplyCommand(const DecodedCommand& c) {
    std::vector<std::string> notes;
    const uint16_t w = c.Command;
    const bool changed = !(c.Parameters == params_);
    params_ = c.Parameters;
    if (w & cmd::StoreInEEPROM)
        notes.push_back("store request, parameters: " + ParametersText(params_));
    else if (changed)
        notes.push_back("parameters: " + ParametersText(params_));
    if (changed && !ParametersConsistent())
        notes.push_back("parameters inconsistent (a window that closes before it opens, or minimum width "
                        "above maximum): general error raised");

    auto held = [&](bool& flag, uint16_t bit, const char* on, const char* off) {
        const bool now = (w & bit) != 0;
        if (now != flag)
            notes.push_back(now ? on : off);
        flag = now;
    };
    held(enableDrive_, cmd::EnableDrive, "drive enabled", "drive disabled");
    held(forceMin_, cmd::ForceMinimalDriveWidth, "minimal drive width forced",
         "minimal drive width released");
    held(forceMax_, cmd::ForceMaximalDriveWidth, "maximal drive width forced",
         "maximal drive width released");
    held(holdPower_, cmd::HoldPower, "hold power on", "hold power off");
    held(chargeBattery_, cmd::ChargeBattery, "battery charging on", "battery charging off");

    if (w & cmd::ClearDidResetMyself) {
        didReset_ = false;
        didResync_ = false;
        notes.push_back("Clr Self: self-reset and self-resync flags cleared");
    }
    if (w & cmd::ResetArduino) {
        didReset_ = true;
        haveSync_ = false;
        syncLostAt_ = t_;
        notes.push_back("Reset FW: controller restarted, waiting for a centre pass");
    }
    if (w & cmd::ForceResync) {
        haveSync_ = false;
        syncLostAt_ = t_;
        notes.push_back("Resync: synchronisation dropped until the next centre pass");
    }
    if (w & cmd::InvertHalfSwing) {
        inverted_ = !inverted_;
        notes.push_back("Other Half: half-swing flag inverted");
    }
    UpdateDrive(Amplitude_mm());
    return notes;
}

Report Firmware::BuildReport() {
    uint16_t status = pendingStatus_;
    pendingStatus_ = 0;
    ProcessEvents(status);
    if (HalfSwingFlag())
        status |= st::HalfSwing;
    if (haveSync_)
        status |= st::HaveSync;
    if (widthAtMin_)
        status |= st::UseMinimalDriveWidth;
    if (widthAtMax_)
        status |= st::UseMaximalDriveWidth;
    if (didReset_)
        status |= st::DidResetMyself;
    if (didResync_)
        status |= st::DidResyncMyself;
    if (!ParametersConsistent())
        status |= st::GeneralError;

    Report r;
    r.FirmwareVersionNumber = FirmwareVersion;
    r.Status = status;
    r.TPassCenter = tPassCenter_;
    r.TPassRim_1 = tPassRim_[0];
    r.TPassRim_2 = tPassRim_[1];
    r.AmplitudeFromRim_mm = amplitudeFromRim_;
    r.APeakCenter = aPeakCenter_;
    r.APeakRim_1 = aPeakRim_[0];
    r.APeakRim_2 = aPeakRim_[1];
    r.PositionCounter = ToU16(std::floor((t_ - origin_) * CountRate()));

    const Pendulum::Sample s = pendulum_.At(t_);
    const double east = s.X * 1000.0, north = s.Y * 1000.0;
    // Each pair's sum shrinks a little as the bob moves across it; the ratio is linear in the position
    // unless the sensors are set non-linear or to see the other pair.
    const double ew = east / HallScale_mm, ns = north / HallScale_mm;
    const double sumNS = HallRest * (1.0 - 0.1 * ew * ew);
    const double sumEW = HallRest * (1.0 - 0.1 * ns * ns);
    double posNS = ns + cfg_.HallZeroNS, posEW = ew + cfg_.HallZeroEW;
    if (cfg_.HallCrosstalk != 0.0 || cfg_.HallNonlinearity != 0.0) {
        // The pair's ratio becomes u + K3 u^3 with u = own position + Kx * the other's, then the zero.
        auto response = [&](double own, double other) {
            const double u = own + cfg_.HallCrosstalk * other;
            return u + cfg_.HallNonlinearity * u * u * u;
        };
        posNS = response(ns, ew) + cfg_.HallZeroNS;
        posEW = response(ew, ns) + cfg_.HallZeroEW;
    }
    r.AdcHallNorth = ToByte(sumNS * (1.0 + posNS) + cfg_.HallNoise * rng_.Gauss());
    r.AdcHallSouth = ToByte(sumNS * (1.0 - posNS) + cfg_.HallNoise * rng_.Gauss());
    r.AdcHallEast = ToByte(sumEW * (1.0 + posEW) + cfg_.HallNoise * rng_.Gauss());
    r.AdcHallWest = ToByte(sumEW * (1.0 - posEW) + cfg_.HallNoise * rng_.Gauss());

    // The coils see the distance from their centre and the speed along it.
    const double vRef = RefAmplitude_mm * pendulum_.Omega();
    const double radius = std::hypot(east, north);
    const double radialVelocity = radius > 0.0 ? (east * s.VX + north * s.VY) * 1000.0 / radius : 0.0;
    r.AdcCenter = ToByte(128.0 + 100.0 * CoilSignal(radius, radialVelocity, vRef) + rng_.Gauss());
    r.AdcRim =
        ToByte(128.0 + 80.0 * CoilSignal(radius - cfg_.RimRadius_mm, radialVelocity, vRef) + rng_.Gauss());

    r.AdcV24Raw = ToByte(204.0 + 0.6 * rng_.Gauss());
    const double current = 55.0 + (enableDrive_ ? 1.2 * width_ : 0.0) + (holdPower_ ? 150.0 : 0.0) +
                           (chargeBattery_ ? 400.0 : 0.0) + 2.0 * rng_.Gauss();
    r.BatteryCurrent_mA = ToU16(current);
    r.BatteryVoltage_mV = ToU16(13600.0 + battery_ - 1.5 * current + (chargeBattery_ ? 300.0 : 0.0));

    const double celsius = 21.5 + 1.0 * std::sin(2.0 * Pi * t_ / 86400.0) + temperature_;
    r.TemperatureBME = ToI16(celsius * 10.0);
    r.TemperatureTop = ToByte(celsius + 0.8);
    r.HygroBME = ToI16(std::clamp(45.0 + humidity_, 0.0, 100.0));
    r.BaroBME = ToI16((1013.2 + pressure_) * 10.0);
    return r;
}

} // namespace sim
