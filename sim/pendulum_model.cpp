#include "pendulum_model.h"

#include <algorithm>
#include <cmath>
#include <fmt/format.h>
#include <limits>
#include <numbers>
#include <stdexcept>

namespace sim {

namespace {

constexpr double Pi = std::numbers::pi;
constexpr double DecayTime_s = 3600.0;    // amplitude e-folding time of the free pendulum
constexpr double RefAmplitude_mm = 230.0; // the coils' peaks are scaled to this swing
constexpr double HoldWidth = 40.0;        // pulse width that holds the reference amplitude
constexpr double DriveGain = RefAmplitude_mm / (DecayTime_s * HoldWidth); // mm/s per width unit
constexpr double DriveKp = 4.0;       // width units per mm of amplitude error
constexpr double CoilReach_mm = 25.0; // distance at which a coil's induced signal peaks
constexpr double CenterJitter = 3.0;  // counts, standard deviation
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

void Check(bool ok, const char* what) {
    if (!ok)
        throw std::invalid_argument(what);
}

} // namespace

void Validate(const Config& c) {
    Check(std::isfinite(c.Period_s) && c.Period_s >= 1.0 && c.Period_s <= 60.0, "period must be 1..60 s");
    Check(std::isfinite(c.Latitude_deg) && std::fabs(c.Latitude_deg) <= 90.0,
          "latitude must be -90..90 degrees");
    Check(std::isfinite(c.Speedup) && c.Speedup > 0.0 && c.Speedup <= 1e6,
          "speedup must be above 0, at most 1e6");
    Check(std::isfinite(c.StartAngle_deg) && std::fabs(c.StartAngle_deg) <= 360.0,
          "angle must be -360..360 degrees");
    Check(std::isfinite(c.Amplitude_mm) && c.Amplitude_mm >= 1.0 && c.Amplitude_mm <= 600.0,
          "amplitude must be 1..600 mm");
    Check(std::isfinite(c.MinorAxis_mm) && std::fabs(c.MinorAxis_mm) <= 100.0 &&
              std::fabs(c.MinorAxis_mm) < c.Amplitude_mm,
          "minor axis must be -100..100 mm and smaller than the amplitude");
    Check(std::isfinite(c.RimRadius_mm) && c.RimRadius_mm > 0.0 && c.RimRadius_mm <= 600.0,
          "rim radius must be above 0, at most 600 mm");
    Check(std::isfinite(c.HallZeroNS) && std::fabs(c.HallZeroNS) <= 0.5 && std::isfinite(c.HallZeroEW) &&
              std::fabs(c.HallZeroEW) <= 0.5,
          "Hall zero offsets must be -0.5..0.5");
    Check(std::isfinite(c.HallNoise) && c.HallNoise >= 0.0 && c.HallNoise <= 50.0,
          "Hall noise must be 0..50 counts");
    Check(std::isfinite(c.MissRate) && c.MissRate >= 0.0 && c.MissRate <= 1.0, "miss rate must be 0..1");
}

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

PendulumModel::PendulumModel(const Config& c) : cfg_(c), rng_(c.Seed) {
    Validate(cfg_);
    amplitude_ = cfg_.Amplitude_mm;
    // Start as if the controller had been running: replay the passes before t = 0 and drop their bits.
    passIndex_ = -2;
    origin_ = PassTime(passIndex_);
    StartHalf();
    centerLost_ = false;
    uint16_t ignored = 0;
    ProcessEvents(ignored);
    didResync_ = false;
    UpdateDrive(amplitude_);
}

double PendulumModel::Omega() const {
    return 2.0 * Pi / cfg_.Period_s;
}

// Centre passes lie at phase pi/2 + k pi; phase 0 (farthest on the +major side) is at t = 0.
double PendulumModel::PassTime(int64_t k) const {
    return cfg_.Period_s / 4.0 + static_cast<double>(k) * cfg_.Period_s / 2.0;
}

// Odd halves run out to the +major side; the flag marks them unless "Other Half" inverted it.
bool PendulumModel::HalfSwingFlag() const {
    return ((passIndex_ & 1) != 0) != inverted_;
}

double PrecessionRate_degPerHour(const Config& c) {
    return -360.0 / SiderealDay_s * 3600.0 * std::sin(c.Latitude_deg * Pi / 180.0) * c.Speedup;
}

double PendulumModel::TrueAngle_deg() const {
    const double theta = cfg_.StartAngle_deg + PrecessionRate_degPerHour() * t_ / 3600.0;
    return std::remainder(theta + (inverted_ ? 180.0 : 0.0), 360.0);
}

void PendulumModel::Position(double& east_mm, double& north_mm, double& alongVelocity,
                             double& along_mm) const {
    const double phi = Omega() * t_;
    const double theta = (cfg_.StartAngle_deg + PrecessionRate_degPerHour() * t_ / 3600.0) * Pi / 180.0;
    along_mm = amplitude_ * std::cos(phi);
    const double across = cfg_.MinorAxis_mm * std::sin(phi);
    alongVelocity = -amplitude_ * Omega() * std::sin(phi);
    east_mm = along_mm * std::cos(theta) - across * std::sin(theta);
    north_mm = along_mm * std::sin(theta) + across * std::cos(theta);
}

double PendulumModel::TruePosNS_mm() const {
    double e, n, v, a;
    Position(e, n, v, a);
    return n;
}

double PendulumModel::TruePosEW_mm() const {
    double e, n, v, a;
    Position(e, n, v, a);
    return e;
}

// On an ellipse the distance from the centre is sqrt(A^2 sin^2 s + b^2 cos^2 s), s the phase since the pass.
double PendulumModel::RimCounts(int rim) const {
    const double a = amplitude_, b = std::fabs(cfg_.MinorAxis_mm), r = cfg_.RimRadius_mm;
    if (!(a > r) || !(r > b))
        return std::numeric_limits<double>::quiet_NaN();
    double s = std::asin(std::sqrt((r * r - b * b) / (a * a - b * b)));
    if (rim == 1)
        s = Pi - s;
    return s / Pi * CountsPerPeriod / 2.0;
}

bool PendulumModel::RimSeen(int rim, double counts) const {
    const double start = rim == 0 ? params_.TStartLookForRim_1 : params_.TStartLookForRim_2;
    const double missed = rim == 0 ? params_.TMissedRim_1 : params_.TMissedRim_2;
    return std::isfinite(counts) && !rimLost_[rim] && counts >= start && counts <= missed;
}

// A seen pass is reported on the report nearest to it; a missed one once its time-out has run out.
double PendulumModel::RimDeclareTime(int rim) const {
    const double counts = RimCounts(rim);
    if (RimSeen(rim, counts))
        return origin_ + counts / CountRate() - ReportInterval_s / 2.0;
    const double missed = rim == 0 ? params_.TMissedRim_1 : params_.TMissedRim_2;
    return origin_ + missed / CountRate();
}

double PendulumModel::CenterDeclareTime() const {
    const double pass = PassTime(passIndex_ + 1);
    if (!centerLost_)
        return pass - ReportInterval_s / 2.0;
    return std::max(origin_ + params_.TMissedCenter / CountRate(), pass + ReportInterval_s / 2.0);
}

void PendulumModel::StartHalf() {
    rimDone_[0] = rimDone_[1] = false;
    // Always three draws, so that the sequence does not depend on the rate.
    centerLost_ = rng_.Uniform() < cfg_.MissRate;
    rimLost_[0] = rng_.Uniform() < cfg_.MissRate;
    rimLost_[1] = rng_.Uniform() < cfg_.MissRate;
}

void PendulumModel::ProcessEvents(uint16_t& status) {
    for (;;) {
        Event next = Event::None;
        double best = std::numeric_limits<double>::infinity();
        for (int rim = 0; rim < 2; ++rim) {
            if (rimDone_[rim])
                continue;
            const double d = RimDeclareTime(rim);
            if (d <= t_ && d < best) {
                best = d;
                next = rim == 0 ? Event::Rim1 : Event::Rim2;
            }
        }
        const double dc = CenterDeclareTime();
        if (dc <= t_ && dc < best)
            next = Event::Center;
        if (next == Event::None)
            return;

        if (next == Event::Rim1 || next == Event::Rim2) {
            const int rim = next == Event::Rim1 ? 0 : 1;
            const double counts = RimCounts(rim);
            rimDone_[rim] = true;
            if (!RimSeen(rim, counts)) {
                status |= rim == 0 ? st::MissedRim_1 : st::MissedRim_2;
                continue;
            }
            status |= rim == 0 ? st::SeenRim_1 : st::SeenRim_2;
            tPassRim_[rim] = ToU16(counts + RimJitter * rng_.Gauss());
            const double r = cfg_.RimRadius_mm;
            const double radialSpeed = std::sqrt(std::max(0.0, amplitude_ * amplitude_ - r * r));
            aPeakRim_[rim] = ToByte(120.0 * radialSpeed / RefAmplitude_mm + 1.5 * rng_.Gauss());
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
        const bool seen = !centerLost_;
        const double previous = origin_;
        ++passIndex_;
        origin_ = PassTime(passIndex_);
        if (seen) {
            status |= st::SeenCenter;
            tPassCenter_ = ToU16((origin_ - previous) * CountRate() + CenterJitter * rng_.Gauss());
            aPeakCenter_ = ToByte(120.0 * amplitude_ / RefAmplitude_mm + 1.5 * rng_.Gauss());
            if (!haveSync_ && origin_ >= syncLostAt_ + SyncSettle_s)
                haveSync_ = true;
        } else {
            status |= st::MissedCenter;
            didResync_ = true;
        }
        StartHalf();
    }
}

bool PendulumModel::ParametersConsistent() const {
    const auto& p = params_;
    return p.TStartLookForCenter < p.TMissedCenter && p.TStartLookForRim_1 < p.TMissedRim_1 &&
           p.TStartLookForRim_2 < p.TMissedRim_2 && p.TMinDriveWidth <= p.TMaxDriveWidth &&
           p.RimCoilRadius_mm > 0;
}

void PendulumModel::UpdateDrive(double amplitude) {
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
        const double hold = setPoint / (DecayTime_s * DriveGain);
        width_ = std::clamp(hold + DriveKp * (setPoint - amplitude), lo, hi);
        widthAtMin_ = width_ <= lo;
        widthAtMax_ = width_ >= hi;
    } else {
        width_ = 0.0;
    }
}

void PendulumModel::Step(double dt_s) {
    if (!std::isfinite(dt_s) || dt_s < 0.0)
        throw std::invalid_argument("time step must be finite and not negative");
    double left = dt_s;
    while (left > 0.0) {
        // The controller corrects its pulse width at least once a second.
        const double h = std::min(left, 1.0);
        left -= h;
        UpdateDrive(amplitude_);
        const double drive = enableDrive_ ? width_ : 0.0;
        const double target = DriveGain * drive * DecayTime_s;
        amplitude_ = target + (amplitude_ - target) * std::exp(-h / DecayTime_s);
        temperature_ = Drift(temperature_, 0.3, 1800.0, h, rng_);
        humidity_ = Drift(humidity_, 3.0, 3600.0, h, rng_);
        pressure_ = Drift(pressure_, 4.0, 21600.0, h, rng_);
        battery_ = Drift(battery_, 40.0, 900.0, h, rng_);
        t_ += h;
    }
}

std::vector<std::string> PendulumModel::ApplyCommand(const DecodedCommand& c) {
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
    UpdateDrive(amplitude_);
    return notes;
}

Report PendulumModel::BuildReport() {
    uint16_t status = 0;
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

    double east, north, velocity, along;
    Position(east, north, velocity, along);
    // Each pair's sum shrinks a little as the bob moves across it; the ratio stays linear in the position.
    const double ew = east / HallScale_mm, ns = north / HallScale_mm;
    const double sumNS = HallRest * (1.0 - 0.1 * ew * ew);
    const double sumEW = HallRest * (1.0 - 0.1 * ns * ns);
    const double posNS = ns + cfg_.HallZeroNS, posEW = ew + cfg_.HallZeroEW;
    r.AdcHallNorth = ToByte(sumNS * (1.0 + posNS) + cfg_.HallNoise * rng_.Gauss());
    r.AdcHallSouth = ToByte(sumNS * (1.0 - posNS) + cfg_.HallNoise * rng_.Gauss());
    r.AdcHallEast = ToByte(sumEW * (1.0 + posEW) + cfg_.HallNoise * rng_.Gauss());
    r.AdcHallWest = ToByte(sumEW * (1.0 - posEW) + cfg_.HallNoise * rng_.Gauss());

    const double vRef = RefAmplitude_mm * Omega();
    r.AdcCenter = ToByte(128.0 + 100.0 * CoilSignal(along, velocity, vRef) + rng_.Gauss());
    const double radius = std::hypot(east, north);
    const double radialVelocity = radius > 0.0 ? velocity * along / radius : 0.0;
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
