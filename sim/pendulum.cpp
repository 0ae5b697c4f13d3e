// The pendulum's motion on its time grid: where the centre passes, rim crossings and far ends fall, the
// drive's pushes there, and what the recent motion says about the swing's ellipse and its turn.
#include "pendulum.h"

#include "util/physics.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <numbers>

namespace sim {

namespace {

constexpr double Pi = std::numbers::pi;
constexpr double FarEndMemory_s = 12 * 3600.0; // far ends kept for the turn rate
constexpr size_t RecentSamples = 256;          // ring of integration samples for the reports

Vec3 EarthRate(const Config& c) {
    if (!c.Earth)
        return {};
    const double w = EarthRate_radPerS(c), lat = c.Latitude_deg * Pi / 180.0;
    return {0.0, w * std::cos(lat), w * std::sin(lat)};
}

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

Pendulum::Pendulum(const Config& c)
    : cfg_(c), omega_(2.0 * Pi / c.Period_s), omegaZ_(EarthRate(c).z),
      bob_(sim::Length_m(c), c.Gravity, EarthRate(c),
           std::isinf(c.DecayTime_s) || c.Drag != DragKind::Linear ? 0.0 : 2.0 / c.DecayTime_s),
      h_(c.Period_s / StepsPerPeriod), recent_(RecentSamples) {
    if (c.Drag == DragKind::Quadratic && !std::isinf(c.DecayTime_s))
        bob_.SetQuadraticDrag(
            physics::QuadraticDragCoefficient_perM(c.Amplitude_mm / 1000.0, omega_, c.DecayTime_s));
    if (c.Anisotropy != 0.0)
        bob_.SetAnisotropy(c.Anisotropy, c.AnisotropyAxis_deg * Pi / 180.0);
    // At t = 0 the bob is at the far end of the major axis, moving across it. The Earth's turn is taken
    // off the crossing speed, so that the configured minor axis is the distance at the centre pass;
    // released from rest, it does not move in the hall at all.
    const double a = cfg_.Amplitude_mm / 1000.0, b = cfg_.MinorAxis_mm / 1000.0;
    const double angle = cfg_.StartAngle_deg * Pi / 180.0;
    const double across = cfg_.ReleaseAtRest ? 0.0 : b * omega_ - omegaZ_ * a;
    bob_.Place(a * std::cos(angle), a * std::sin(angle), -across * std::sin(angle), across * std::cos(angle));

    for (int i = 0; i < StepsPerPeriod; ++i)
        bob_.Advance(-h_);
    grid_ = -StepsPerPeriod;
    physT_ = static_cast<double>(grid_) * h_;
    const Sample start = Now();
    outward_ = start.X * start.VX + start.Y * start.VY >= 0.0;
    outsideRim_ = std::hypot(start.X, start.Y) * 1000.0 >= cfg_.RimRadius_mm;
    Remember(start);
}

void Pendulum::SetDrive(bool on, double centrePush_mps) {
    driving_ = on;
    centrePush_ = centrePush_mps;
}

Pendulum::Sample Pendulum::Now() const {
    const Vec3& q = bob_.Position();
    const Vec3& v = bob_.Velocity();
    return {physT_, q.x, q.y, v.x, v.y};
}

Ellipse Pendulum::EllipseOf(const Sample& s) const {
    return Osculating(s.X, s.Y, s.VX, s.VY, omega_, omegaZ_);
}

void Pendulum::Remember(const Sample& s) {
    recent_[recentNext_] = s;
    recentNext_ = (recentNext_ + 1) % recent_.size();
    recentCount_ = std::min(recentCount_ + 1, recent_.size());
}

Pendulum::Sample Pendulum::At(double t) const {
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

void Pendulum::TakeThroughCenter() {
    while (!events_.empty() && events_.front().What != Kind::Center)
        events_.pop_front();
    if (!events_.empty())
        events_.pop_front();
}

void Pendulum::AdvanceTo(double until) {
    while (physT_ < until) {
        ++grid_;
        StepTo(static_cast<double>(grid_) * h_);
    }
}

// One integrator step to tEnd. A centre pass or far end inside it is placed by the sign change of the
// radial speed; while the drive runs, the step is split there so that its push lands at the right point
// (a push off the point would turn the swing a little on every pass).
void Pendulum::StepTo(double tEnd) {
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
            if (driving_) {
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

void Pendulum::OnCenter(const Sample& s) {
    const double speed = std::hypot(s.VX, s.VY);
    events_.push_back({Kind::Center, s.T, speed, passes_++});
    // The drive's push along the motion.
    if (driving_ && centrePush_ > 0.0 && speed > 0.0)
        bob_.Kick(centrePush_ * s.VX / speed, centrePush_ * s.VY / speed);
}

double Pendulum::MinorTarget_mm() const {
    const Ellipse e = EllipseOf(Now());
    const double limit = 0.9 * e.A * 1000.0;
    return std::clamp(StartMinorAxis_mm(cfg_) + cfg_.MinorDrift_mmPerHour * physT_ / 3600.0, -limit, limit);
}

void Pendulum::OnFarEnd(const Sample& s) {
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
    if (driving_ && cfg_.Drive == DriveKind::Ideal && r > 0.0) {
        const Ellipse e = EllipseOf(s);
        const double dv = (MinorTarget_mm() / 1000.0 - e.B) * e.A * omega_ / r;
        bob_.Kick(-dv * s.Y / r, dv * s.X / r);
    }
}

double Pendulum::TurnRate_degPerHour(double now_s, double window_s) const {
    double n = 0, st = 0, sa = 0, stt = 0, sta = 0;
    double t0 = 0, a0 = 0;
    for (auto it = farEnds_.rbegin(); it != farEnds_.rend() && it->T >= now_s - window_s; ++it) {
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

} // namespace sim
