#pragma once
// A bob on a string of fixed length in the frame of the rotating Earth: gravity, the string's pull,
// the Coriolis force of the full rotation vector, a linear or quadratic velocity damping, and optionally
// an uneven suspension (a slightly different horizontal stiffness along two principal axes). Pure
// arithmetic.
//
// Integrator: a symmetric splitting of the rotating frame's Hamiltonian H = p^2/2 - Omega.(q x p) + V(q)
// into the exact flow of the rotation part (a rigid turn of q and p about Omega) and RATTLE for the
// constrained part p^2/2 + V(q). Both pieces are symplectic on the sphere and the composition is
// symmetric, so energy stays within a small bounded band over any number of steps instead of drifting,
// and the constraint holds to rounding at every step. Second order: at 400 steps per period the slow
// effects that ride on the swing (the turn of an elliptic swing, the Earth's turn) come out with a
// relative error near (omega h)^2 = 2.5e-4. The damping is applied as an exact half-step decay on
// either side, which keeps the scheme symmetric. The uneven suspension is a potential of the position
// alone, so it joins V and the scheme stays symplectic and time-reversible.
//
// The centrifugal force is left out: at the real rate it only moves the rest point by 0.07 micrometre,
// and with a sped-up Earth it would grow with the square of the speed-up. V therefore carries a term
// that cancels the centrifugal part hidden in H, so that the equations solved are
//   a = -g z^ - 2 Omega x v - damping v + (force along the string).
#include "util/physics.h"

#include <cmath>

namespace sim {

struct Vec3 {
    double x = 0.0, y = 0.0, z = 0.0;
};

inline Vec3 operator+(Vec3 a, Vec3 b) {
    return {a.x + b.x, a.y + b.y, a.z + b.z};
}
inline Vec3 operator-(Vec3 a, Vec3 b) {
    return {a.x - b.x, a.y - b.y, a.z - b.z};
}
inline Vec3 operator*(double k, Vec3 a) {
    return {k * a.x, k * a.y, k * a.z};
}
inline double Dot(Vec3 a, Vec3 b) {
    return a.x * b.x + a.y * b.y + a.z * b.z;
}
inline Vec3 Cross(Vec3 a, Vec3 b) {
    return {a.y * b.z - a.z * b.y, a.z * b.x - a.x * b.z, a.x * b.y - a.y * b.x};
}

// Coordinates: x east, y north, z up, origin at the suspension point; SI units, per unit mass.
class SphericalPendulum {
public:
    // gravity: local g (m/s^2); earthRate: the Earth's rotation vector in these coordinates (rad/s), zero
    // for none; damping: rate of the velocity damping (1/s), twice the inverse e-folding time of the
    // amplitude.
    SphericalPendulum(double length_m, double gravity, Vec3 earthRate, double damping_perS);

    // Quadratic instead of linear damping: a = -c |v| v, c in 1/m.
    void SetQuadraticDrag(double c_perM);
    // An uneven suspension: small swings along axis_rad (ccw from east) have the frequency
    // physics::LongAxisOmega, across it physics::ShortAxisOmega, of the string's sqrt(g / L).
    void SetAnisotropy(double dTT, double axis_rad);

    // Puts the bob over the floor point (east, north) with horizontal velocity (vEast, vNorth); the
    // vertical parts follow from the string.
    void Place(double east, double north, double vEast, double vNorth);
    // One step of h seconds; a negative h undoes a positive one.
    void Advance(double h);
    // Horizontal impulse per unit mass; the string takes the part along it.
    void Kick(double dvEast, double dvNorth);

    const Vec3& Position() const { return q_; }
    const Vec3& Velocity() const { return v_; } // relative to the Earth
    double Length() const { return length_; }
    // Kinetic plus potential energy per unit mass, zero at rest.
    double Energy() const {
        return 0.5 * Dot(v_, v_) + gravity_ * (q_.z + length_) + SuspensionPotential(q_);
    }

private:
    void Turn(double h); // exact flow of the rotation part over h
    void Damp(double h); // exact flow of the damping over h
    void Rattle(double h);
    Vec3 Force(Vec3 q) const; // gravity, the centrifugal cancellation, the uneven suspension
    double SuspensionPotential(Vec3 q) const;

    double length_;
    double gravity_;
    Vec3 omega_;
    double omega2_;
    double damping_;
    double quadratic_ = 0.0; // c of the quadratic drag, 0 for linear damping
    // Extra stiffness along the long axis u and across it w (1/s^2), 0 for an even suspension.
    double kLong_ = 0.0, kShort_ = 0.0;
    Vec3 u_, w_;
    Vec3 q_{0.0, 0.0, 0.0};
    Vec3 v_;

    // Rotation matrix of the last Turn step, kept because almost every step has the same h.
    double turnH_ = std::nan("");
    double turn_[3][3] = {};
};

} // namespace sim
