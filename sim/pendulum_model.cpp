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
constexpr double RefDecay_s = 3600.0;     // the drive is sized for this e-folding time of the swing
constexpr double RefAmplitude_mm = 230.0; // the coils' peaks are scaled to this swing
constexpr double HoldWidth = 40.0;        // pulse width that holds the reference amplitude there
constexpr double DriveGain = RefAmplitude_mm / (RefDecay_s * HoldWidth); // mm/s of amplitude per width unit
constexpr double Lookahead_s = ReportInterval_s; // the integration runs this far ahead of the reports
constexpr double FarEndMemory_s = 12 * 3600.0;   // far ends kept for the turn rate
constexpr size_t RecentSamples = 256;            // ring of integration samples for the reports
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

// The ellipse that the bob runs on at this instant, taken in the frame that does not turn about the
// vertical: there the minor axis is the distance at the centre pass and the Earth adds no turn of its own.
struct Ellipse {
    double A = 0, B = 0; // semi-axes in metres, B signed: positive counter-clockwise
};
Ellipse Osculating(double x, double y, double vx, double vy, double omega, double omegaZ) {
    // Positions and velocities over omega span the ellipse: their second moments give its axes.
    const double wx = (vx - omegaZ * y) / omega, wy = (vy + omegaZ * x) / omega;
    const double sxx = x * x + wx * wx, syy = y * y + wy * wy, sxy = x * y + wx * wy;
    const double a = std::sqrt(0.5 * (sxx + syy + std::hypot(sxx - syy, 2.0 * sxy)));
    return {a, a > 0.0 ? (x * wy - y * wx) / a : 0.0};
}

// Time at which a quantity going from f0 to f1 over [t0, t1] crosses zero, taken linearly.
double ZeroCrossing(double t0, double f0, double t1, double f1) {
    if (f0 == f1)
        return t0;
    return t0 + std::clamp(f0 / (f0 - f1), 0.0, 1.0) * (t1 - t0);
}

void Check(bool ok, const char* what) {
    if (!ok)
        throw std::invalid_argument(what);
}

} // namespace

double LengthFromPeriod_m(double period_s) {
    const double k = period_s / (2.0 * Pi);
    return Gravity * k * k;
}

double PeriodFromLength_s(double length_m) {
    return 2.0 * Pi * std::sqrt(length_m / Gravity);
}

namespace {

Vec3 EarthRate(const Config& c) {
    if (!c.Earth)
        return {};
    const double w = 2.0 * Pi / SiderealDay_s * c.Speedup, lat = c.Latitude_deg * Pi / 180.0;
    return {0.0, w * std::cos(lat), w * std::sin(lat)};
}

const Config& Checked(const Config& c) {
    Validate(c);
    return c;
}

} // namespace

void Validate(const Config& c) {
    Check(std::isfinite(c.Period_s) && c.Period_s >= 1.0 && c.Period_s <= 60.0, "period must be 1..60 s");
    Check(std::isfinite(c.Latitude_deg) && std::fabs(c.Latitude_deg) <= 90.0,
          "latitude must be -90..90 degrees");
    // A sped-up Earth that turns too fast would no longer be a slow turn of the swing.
    Check(std::isfinite(c.Speedup) && c.Speedup > 0.0 &&
              2.0 * Pi / SiderealDay_s * c.Speedup <= 0.1 * 2.0 * Pi / c.Period_s,
          "speedup must be above 0 and keep the Earth's turn below a tenth of the swing's rate");
    Check(std::isfinite(c.StartAngle_deg) && std::fabs(c.StartAngle_deg) <= 360.0,
          "angle must be -360..360 degrees");
    Check(std::isfinite(c.Amplitude_mm) && c.Amplitude_mm >= 1.0 && c.Amplitude_mm <= 600.0 &&
              c.Amplitude_mm <= 100.0 * LengthFromPeriod_m(c.Period_s),
          "amplitude must be 1..600 mm and at most a tenth of the length");
    Check(std::isfinite(c.MinorAxis_mm) && std::fabs(c.MinorAxis_mm) <= 100.0 &&
              std::fabs(c.MinorAxis_mm) < c.Amplitude_mm,
          "minor axis must be -100..100 mm and smaller than the amplitude");
    Check(std::isfinite(c.MinorDrift_mmPerHour) && std::fabs(c.MinorDrift_mmPerHour) <= 100.0,
          "minor axis drift must be -100..100 mm per hour");
    Check(c.DecayTime_s >= 60.0, "decay time must be at least 60 s (infinity for none)");
    Check(std::isfinite(c.RimRadius_mm) && c.RimRadius_mm > 0.0 && c.RimRadius_mm <= 600.0,
          "rim radius must be above 0, at most 600 mm");
    Check(std::isfinite(c.HallZeroNS) && std::fabs(c.HallZeroNS) <= 0.5 && std::isfinite(c.HallZeroEW) &&
              std::fabs(c.HallZeroEW) <= 0.5,
          "Hall zero offsets must be -0.5..0.5");
    Check(std::isfinite(c.HallNoise) && c.HallNoise >= 0.0 && c.HallNoise <= 50.0,
          "Hall noise must be 0..50 counts");
    Check(std::isfinite(c.MissRate) && c.MissRate >= 0.0 && c.MissRate <= 1.0, "miss rate must be 0..1");
}

double FoucaultRate_degPerHour(const Config& c) {
    return c.Earth ? EarthRate(c).z * (-180.0 / Pi * 3600.0) : 0.0;
}

double AiryRate_degPerHour(double period_s, double a_mm, double b_mm) {
    const double omega = 2.0 * Pi / period_s, length = LengthFromPeriod_m(period_s);
    return 0.375 * omega * (a_mm / 1000.0) * (b_mm / 1000.0) / (length * length) * 180.0 / Pi * 3600.0;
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

PendulumModel::PendulumModel(const Config& c)
    : cfg_(Checked(c)), rng_(c.Seed), omega_(2.0 * Pi / c.Period_s), omegaZ_(EarthRate(c).z),
      bob_(LengthFromPeriod_m(c.Period_s), EarthRate(c),
           std::isinf(c.DecayTime_s) ? 0.0 : 2.0 / c.DecayTime_s),
      h_(c.Period_s / StepsPerPeriod), recent_(RecentSamples) {
    // At t = 0 the bob is at the far end of the major axis, moving across it. The Earth's turn is taken
    // off the crossing speed, so that the configured minor axis is the distance at the centre pass.
    const double a = cfg_.Amplitude_mm / 1000.0, b = cfg_.MinorAxis_mm / 1000.0;
    const double angle = cfg_.StartAngle_deg * Pi / 180.0;
    const double across = b * omega_ - omegaZ_ * a;
    bob_.Place(a * std::cos(angle), a * std::sin(angle), -across * std::sin(angle), across * std::cos(angle));

    // Start as if the controller had been running: go back one period (the method runs backwards
    // exactly), then integrate forwards through two centre passes and replay them, dropping their bits.
    for (int i = 0; i < StepsPerPeriod; ++i)
        bob_.Advance(-h_);
    grid_ = -StepsPerPeriod;
    physT_ = static_cast<double>(grid_) * h_;
    const Sample start = Now();
    outward_ = start.X * start.VX + start.Y * start.VY >= 0.0;
    outsideRim_ = std::hypot(start.X, start.Y) * 1000.0 >= cfg_.RimRadius_mm;
    Remember(start);

    origin_ = physT_;
    passIndex_ = 0;
    StartHalf();
    centerLost_ = false;
    rimDone_[0] = rimDone_[1] = true; // the piece of a half swing before the first pass
    AdvancePhysics(Lookahead_s);
    uint16_t ignored = 0;
    ProcessEvents(ignored);
    passIndex_ = -1; // the half swing under way at t = 0 carries the flag
    didResync_ = false;
    UpdateDrive(Amplitude_mm());
}

// ---------------------------------------------------------------- physics

PendulumModel::Sample PendulumModel::Now() const {
    const Vec3& q = bob_.Position();
    const Vec3& v = bob_.Velocity();
    return {physT_, q.x, q.y, v.x, v.y};
}

void PendulumModel::Remember(const Sample& s) {
    recent_[recentNext_] = s;
    recentNext_ = (recentNext_ + 1) % recent_.size();
    recentCount_ = std::min(recentCount_ + 1, recent_.size());
}

namespace {

// Cubic Hermite between two samples, exact for the positions and velocities at both ends.
template <typename S> S Hermite(const S& a, const S& b, double t) {
    const double dt = b.T - a.T;
    if (!(dt > 0.0))
        return b;
    const double s = (t - a.T) / dt, s2 = s * s, s3 = s2 * s;
    const double h00 = 2 * s3 - 3 * s2 + 1, h10 = s3 - 2 * s2 + s, h01 = -2 * s3 + 3 * s2, h11 = s3 - s2;
    const double d00 = (6 * s2 - 6 * s) / dt, d10 = 3 * s2 - 4 * s + 1, d01 = -d00, d11 = 3 * s2 - 2 * s;
    S r = a;
    r.T = t;
    r.X = h00 * a.X + h10 * dt * a.VX + h01 * b.X + h11 * dt * b.VX;
    r.Y = h00 * a.Y + h10 * dt * a.VY + h01 * b.Y + h11 * dt * b.VY;
    r.VX = d00 * a.X + d10 * a.VX + d01 * b.X + d11 * b.VX;
    r.VY = d00 * a.Y + d10 * a.VY + d01 * b.Y + d11 * b.VY;
    return r;
}

} // namespace

PendulumModel::Sample PendulumModel::At(double t) const {
    // Newest first: the first sample not later than t, and the one after it.
    const size_t n = recent_.size();
    size_t later = (recentNext_ + n - 1) % n;
    if (recent_[later].T <= t)
        return recent_[later];
    for (size_t k = 1; k < recentCount_; ++k) {
        const size_t i = (recentNext_ + n - 1 - k) % n;
        if (recent_[i].T <= t)
            return Hermite(recent_[i], recent_[later], t);
        later = i;
    }
    return recent_[later];
}

void PendulumModel::AdvancePhysics(double until) {
    while (physT_ < until) {
        ++grid_;
        StepTo(static_cast<double>(grid_) * h_);
    }
}

// One integrator step to tEnd. A centre pass or far end inside it is placed by the sign change of the
// radial speed; while the drive runs, the step is split there so that its push lands at the right point
// (a push off the point would turn the swing a little on every pass).
void PendulumModel::StepTo(double tEnd) {
    const double rim = cfg_.RimRadius_mm / 1000.0;
    while (physT_ < tEnd) {
        const Sample s0 = Now();
        const SphericalPendulum saved = bob_;
        bob_.Advance(tEnd - s0.T);
        physT_ = tEnd;
        const Sample s1 = Now();
        const double inf = std::numeric_limits<double>::infinity();

        const double f0 = s0.X * s0.VX + s0.Y * s0.VY, f1 = s1.X * s1.VX + s1.Y * s1.VY;
        const double tTurn = (f1 >= 0.0) != outward_ ? ZeroCrossing(s0.T, f0, s1.T, f1) : inf;
        const double g0 = std::hypot(s0.X, s0.Y) - rim, g1 = std::hypot(s1.X, s1.Y) - rim;
        double tRim = (g1 >= 0.0) != outsideRim_ ? ZeroCrossing(s0.T, g0, s1.T, g1) : inf;
        auto rimPass = [&] {
            const Sample e = Hermite(s0, s1, tRim);
            const double r = std::hypot(e.X, e.Y);
            events_.push_back({outsideRim_ ? Kind::RimIn : Kind::RimOut, tRim,
                               r > 0.0 ? std::fabs(e.X * e.VX + e.Y * e.VY) / r : 0.0});
            outsideRim_ = !outsideRim_;
            tRim = inf;
        };
        if (tRim <= tTurn && tRim < inf)
            rimPass();
        if (tTurn < inf) {
            if (enableDrive_) {
                bob_ = saved;
                bob_.Advance(tTurn - s0.T);
                physT_ = tTurn;
                Remember(Now());
                if (outward_)
                    OnFarEnd(Now());
                else
                    OnCenter(Now());
                outward_ = !outward_;
                Remember(Now());
                continue; // the rest of the step, from the push on
            }
            const Sample e = Hermite(s0, s1, tTurn);
            if (outward_)
                OnFarEnd(e);
            else
                OnCenter(e);
            outward_ = !outward_;
        }
        if (tRim < inf)
            rimPass();
        Remember(s1);
    }
}

void PendulumModel::OnCenter(const Sample& s) {
    const double speed = std::hypot(s.VX, s.VY);
    events_.push_back({Kind::Center, s.T, speed, passes_++});
    // The drive's push along the motion: the amplitude it adds per half swing, as speed at the centre.
    if (enableDrive_ && width_ > 0.0 && speed > 0.0) {
        const double dv = omega_ * DriveGain * width_ * (cfg_.Period_s / 2.0) / 1000.0;
        bob_.Kick(dv * s.VX / speed, dv * s.VY / speed);
    }
}

double PendulumModel::MinorTarget_mm() const {
    const Ellipse e = Osculating(bob_.Position().x, bob_.Position().y, bob_.Velocity().x, bob_.Velocity().y,
                                 omega_, omegaZ_);
    const double limit = 0.9 * e.A * 1000.0;
    return std::clamp(cfg_.MinorAxis_mm + cfg_.MinorDrift_mmPerHour * physT_ / 3600.0, -limit, limit);
}

void PendulumModel::OnFarEnd(const Sample& s) {
    const double direction = std::atan2(s.Y, s.X);
    const double axis = farEnds_.empty()
                            ? direction
                            : farEnds_.back().Axis + std::remainder(direction - farEnds_.back().Axis, Pi);
    farEnds_.push_back({s.T, direction, axis, passes_ - 1});
    while (farEnds_.front().T < s.T - FarEndMemory_s)
        farEnds_.pop_front();
    // While the drive runs it keeps the minor axis on its course: a sideways impulse at the far end, where
    // the motion is across the radius, changes the angular momentum and so the minor axis, and leaves
    // the direction of the swing alone.
    const double r = std::hypot(s.X, s.Y);
    if (enableDrive_ && r > 0.0) {
        const Ellipse e = Osculating(s.X, s.Y, s.VX, s.VY, omega_, omegaZ_);
        const double dv = (MinorTarget_mm() / 1000.0 - e.B) * e.A * omega_ / r;
        bob_.Kick(-dv * s.Y / r, dv * s.X / r);
    }
}

// ---------------------------------------------------------------- the truth

double PendulumModel::TrueAngle_deg() const {
    for (auto it = farEnds_.rbegin(); it != farEnds_.rend(); ++it) {
        if (it->Half > originIndex_)
            continue;
        // Each half swing later runs out to the other side.
        double angle = it->Direction + (((originIndex_ - it->Half) & 1) != 0 ? Pi : 0.0);
        if (!HalfSwingFlag())
            angle += Pi;
        return std::remainder(angle * 180.0 / Pi, 360.0);
    }
    return std::remainder(cfg_.StartAngle_deg + (HalfSwingFlag() ? 0.0 : 180.0), 360.0);
}

double PendulumModel::Amplitude_mm() const {
    const Sample s = At(t_);
    return Osculating(s.X, s.Y, s.VX, s.VY, omega_, omegaZ_).A * 1000.0;
}

double PendulumModel::MinorAxis_mm() const {
    const Sample s = At(t_);
    return Osculating(s.X, s.Y, s.VX, s.VY, omega_, omegaZ_).B * 1000.0;
}

double PendulumModel::TruePosNS_mm() const {
    return At(t_).Y * 1000.0;
}

double PendulumModel::TruePosEW_mm() const {
    return At(t_).X * 1000.0;
}

double PendulumModel::AiryRate_degPerHour() const {
    return sim::AiryRate_degPerHour(cfg_.Period_s, Amplitude_mm(), MinorAxis_mm());
}

double PendulumModel::TurnRate_degPerHour(double window_s) const {
    double n = 0, st = 0, sa = 0, stt = 0, sta = 0;
    double t0 = 0, a0 = 0;
    for (auto it = farEnds_.rbegin(); it != farEnds_.rend() && it->T >= t_ - window_s; ++it) {
        if (n == 0) {
            t0 = it->T;
            a0 = it->Axis;
        }
        const double t = it->T - t0, a = it->Axis - a0;
        n += 1;
        st += t;
        sa += a;
        stt += t * t;
        sta += t * a;
    }
    if (n < 3)
        return std::numeric_limits<double>::quiet_NaN();
    return (n * sta - st * sa) / (n * stt - st * st) * 180.0 / Pi * 3600.0;
}

// ---------------------------------------------------------------- the controller

// Odd halves carry the flag unless "Other Half" inverted it.
bool PendulumModel::HalfSwingFlag() const {
    return ((passIndex_ & 1) != 0) != inverted_;
}

bool PendulumModel::RimSeen(int rim, double counts) const {
    const double start = rim == 0 ? params_.TStartLookForRim_1 : params_.TStartLookForRim_2;
    const double missed = rim == 0 ? params_.TMissedRim_1 : params_.TMissedRim_2;
    return std::isfinite(counts) && !rimLost_[rim] && counts >= start && counts <= missed;
}

void PendulumModel::StartHalf() {
    rimDone_[0] = rimDone_[1] = false;
    // Always three draws, so that the sequence does not depend on the rate.
    centerLost_ = rng_.Uniform() < cfg_.MissRate;
    rimLost_[0] = rng_.Uniform() < cfg_.MissRate;
    rimLost_[1] = rng_.Uniform() < cfg_.MissRate;
}

// The controller's view of the passes: a seen pass is reported on the report nearest to it, a missed
// one once its time-out has run out; the integration runs ahead, so every pass that a report can carry
// is known by then.
void PendulumModel::ProcessEvents(uint16_t& status) {
    for (;;) {
        // The pass that closes this half swing, and the first rim crossings out and in before it.
        const Event* center = nullptr;
        const Event* crossing[2] = {nullptr, nullptr};
        for (const Event& e : events_) {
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
            const double radialSwing_mm = crossing[rim]->Speed / omega_ * 1000.0;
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
        const Event pass = *center;
        while (events_.front().What != Kind::Center)
            events_.pop_front();
        events_.pop_front();
        const bool seen = !centerLost_;
        const double previous = origin_;
        ++passIndex_;
        origin_ = pass.T;
        originIndex_ = pass.Index;
        if (seen) {
            status |= st::SeenCenter;
            tPassCenter_ = ToU16((origin_ - previous) * CountRate() + CenterJitter * rng_.Gauss());
            const double swing_mm = pass.Speed / omega_ * 1000.0;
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

bool PendulumModel::ParametersConsistent() const {
    const auto& p = params_;
    return p.TStartLookForCenter < p.TMissedCenter && p.TStartLookForRim_1 < p.TMissedRim_1 &&
           p.TStartLookForRim_2 < p.TMissedRim_2 && p.TMinDriveWidth <= p.TMaxDriveWidth &&
           p.RimCoilRadius_mm > 0;
}

void PendulumModel::UpdateDrive(double amplitude_mm) {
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
        const double hold = std::isinf(cfg_.DecayTime_s) ? 0.0 : setPoint / (cfg_.DecayTime_s * DriveGain);
        width_ = std::clamp(hold + DriveKp * (setPoint - amplitude_mm), lo, hi);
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
        const Sample s = Now();
        UpdateDrive(Osculating(s.X, s.Y, s.VX, s.VY, omega_, omegaZ_).A * 1000.0);
        AdvancePhysics(t_ + h + Lookahead_s);
        temperature_ = Drift(temperature_, 0.3, 1800.0, h, rng_);
        humidity_ = Drift(humidity_, 3.0, 3600.0, h, rng_);
        pressure_ = Drift(pressure_, 4.0, 21600.0, h, rng_);
        battery_ = Drift(battery_, 40.0, 900.0, h, rng_);
        t_ += h;
        // Passes of a long step are taken as they come; their bits wait for the next report.
        ProcessEvents(pendingStatus_);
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
    UpdateDrive(Amplitude_mm());
    return notes;
}

Report PendulumModel::BuildReport() {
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

    const Sample s = At(t_);
    const double east = s.X * 1000.0, north = s.Y * 1000.0;
    // Each pair's sum shrinks a little as the bob moves across it; the ratio stays linear in the position.
    const double ew = east / HallScale_mm, ns = north / HallScale_mm;
    const double sumNS = HallRest * (1.0 - 0.1 * ew * ew);
    const double sumEW = HallRest * (1.0 - 0.1 * ns * ns);
    const double posNS = ns + cfg_.HallZeroNS, posEW = ew + cfg_.HallZeroEW;
    r.AdcHallNorth = ToByte(sumNS * (1.0 + posNS) + cfg_.HallNoise * rng_.Gauss());
    r.AdcHallSouth = ToByte(sumNS * (1.0 - posNS) + cfg_.HallNoise * rng_.Gauss());
    r.AdcHallEast = ToByte(sumEW * (1.0 + posEW) + cfg_.HallNoise * rng_.Gauss());
    r.AdcHallWest = ToByte(sumEW * (1.0 - posEW) + cfg_.HallNoise * rng_.Gauss());

    // The coils see the distance from their centre and the speed along it.
    const double vRef = RefAmplitude_mm * omega_;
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
