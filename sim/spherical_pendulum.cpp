// Integrates the bob on its string in the rotating frame: the rotation flow, RATTLE and the damping.
#include "spherical_pendulum.h"

#include <algorithm>
#include <stdexcept>

namespace sim {

SphericalPendulum::SphericalPendulum(double length_m, double gravity, Vec3 earthRate, double damping_perS)
    : length_(length_m), gravity_(gravity), omega_(earthRate), omega2_(Dot(earthRate, earthRate)),
      damping_(damping_perS) {
    if (!(length_m > 0.0) || !std::isfinite(length_m) || !(gravity > 0.0) || !std::isfinite(gravity) ||
        !(damping_perS >= 0.0) || !std::isfinite(omega2_))
        throw std::invalid_argument("pendulum: length and gravity must be above 0, damping not negative");
    q_ = {0.0, 0.0, -length_};
}

void SphericalPendulum::SetQuadraticDrag(double c_perM) {
    if (!(c_perM >= 0.0) || !std::isfinite(c_perM))
        throw std::invalid_argument("pendulum: drag coefficient must be finite, not negative");
    quadratic_ = c_perM;
}

void SphericalPendulum::SetAnisotropy(double dTT, double axis_rad) {
    if (!std::isfinite(dTT) || !std::isfinite(axis_rad) || std::fabs(dTT) >= 1.0)
        throw std::invalid_argument("pendulum: anisotropy must be finite and below 1");
    const double w2 = gravity_ / length_;
    const double wl = physics::LongAxisOmega(1.0, dTT), ws = physics::ShortAxisOmega(1.0, dTT);
    kLong_ = w2 * (wl * wl - 1.0);
    kShort_ = w2 * (ws * ws - 1.0);
    u_ = {std::cos(axis_rad), std::sin(axis_rad), 0.0};
    w_ = {-std::sin(axis_rad), std::cos(axis_rad), 0.0};
}

double SphericalPendulum::SuspensionPotential(Vec3 q) const {
    if (kLong_ == 0.0 && kShort_ == 0.0)
        return 0.0;
    const double l = Dot(q, u_), s = Dot(q, w_);
    return 0.5 * (kLong_ * l * l + kShort_ * s * s);
}

void SphericalPendulum::Place(double east, double north, double vEast, double vNorth) {
    const double r2 = east * east + north * north;
    if (!(r2 < length_ * length_))
        throw std::invalid_argument("pendulum: the bob must hang below the suspension point");
    q_ = {east, north, -std::sqrt(length_ * length_ - r2)};
    // Tangent to the sphere: q.v = 0 fixes the vertical speed.
    v_ = {vEast, vNorth, -(east * vEast + north * vNorth) / q_.z};
}

Vec3 SphericalPendulum::Force(Vec3 q) const {
    Vec3 f{0.0, 0.0, -gravity_};
    if (omega2_ != 0.0)
        f = f - omega2_ * q + Dot(omega_, q) * omega_;
    if (kLong_ != 0.0 || kShort_ != 0.0)
        f = f - (kLong_ * Dot(q, u_)) * u_ - (kShort_ * Dot(q, w_)) * w_;
    return f;
}

void SphericalPendulum::Turn(double h) {
    if (h != turnH_) {
        // Rodrigues: a turn by -|Omega| h about Omega.
        const double w = std::sqrt(omega2_);
        const Vec3 k = (1.0 / w) * omega_;
        const double c = std::cos(-w * h), s = std::sin(-w * h), t = 1.0 - c;
        turn_[0][0] = c + t * k.x * k.x;
        turn_[0][1] = t * k.x * k.y - s * k.z;
        turn_[0][2] = t * k.x * k.z + s * k.y;
        turn_[1][0] = t * k.y * k.x + s * k.z;
        turn_[1][1] = c + t * k.y * k.y;
        turn_[1][2] = t * k.y * k.z - s * k.x;
        turn_[2][0] = t * k.z * k.x - s * k.y;
        turn_[2][1] = t * k.z * k.y + s * k.x;
        turn_[2][2] = c + t * k.z * k.z;
        turnH_ = h;
    }
    auto apply = [this](Vec3 a) {
        return Vec3{turn_[0][0] * a.x + turn_[0][1] * a.y + turn_[0][2] * a.z,
                    turn_[1][0] * a.x + turn_[1][1] * a.y + turn_[1][2] * a.z,
                    turn_[2][0] * a.x + turn_[2][1] * a.y + turn_[2][2] * a.z};
    };
    q_ = apply(q_);
    v_ = apply(v_); // the canonical momentum turns with q, and so does v = p - Omega x q
}

void SphericalPendulum::Rattle(double h) {
    const double L2 = length_ * length_;
    const Vec3 p = v_ + Cross(omega_, q_);
    Vec3 pHalf = p + (0.5 * h) * Force(q_);
    // q' = q + w - mu q on the sphere; mu from the smaller root, written without cancellation.
    const Vec3 w = h * pHalf;
    const double qq = Dot(q_, q_), qw = Dot(q_, w);
    const double b = qq + qw;
    const double c = (qq - L2) + 2.0 * qw + Dot(w, w);
    const double mu = c / (b + std::sqrt(std::max(0.0, b * b - qq * c)));
    const Vec3 q = q_ + w - mu * q_;
    pHalf = pHalf - (mu / h) * q_;
    // Second half kick, then the velocity projected onto the sphere's tangent plane.
    const Vec3 pEnd = pHalf + (0.5 * h) * Force(q);
    const Vec3 pNew = pEnd - (Dot(q, pEnd) / Dot(q, q)) * q;
    q_ = q;
    v_ = pNew - Cross(omega_, q);
}

void SphericalPendulum::Advance(double h) {
    if (h == 0.0)
        return;
    Damp(0.5 * h);
    if (omega2_ > 0.0)
        Turn(0.5 * h);
    Rattle(h);
    if (omega2_ > 0.0)
        Turn(0.5 * h);
    Damp(0.5 * h);
}

// Exact flow of the damping alone over h: it keeps the direction of v and shrinks its size, linearly
// (exponential decay) or quadratically (|v| / (1 + c |v| h)).
void SphericalPendulum::Damp(double h) {
    if (quadratic_ > 0.0) {
        v_ = (1.0 / (1.0 + quadratic_ * std::sqrt(Dot(v_, v_)) * h)) * v_;
        return;
    }
    if (damping_ > 0.0)
        v_ = std::exp(-damping_ * h) * v_;
}

void SphericalPendulum::Kick(double dvEast, double dvNorth) {
    v_.x += dvEast;
    v_.y += dvNorth;
    v_ = v_ - (Dot(v_, q_) / Dot(q_, q_)) * q_;
}

} // namespace sim
