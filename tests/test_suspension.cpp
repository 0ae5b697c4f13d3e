// A real pendulum's departures from the ideal one in the simulator, each against its small-swing law: the
// uneven suspension, linear and quadratic drag, the centre-only drive, the release from rest, and the
// Hall sensors' cubic and crosstalk terms.
#include "pendulum_model.h"
#include "util/physics.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <gtest/gtest.h>
#include <limits>
#include <numbers>
#include <vector>

namespace {

constexpr double Pi = std::numbers::pi;
constexpr double Inf = std::numeric_limits<double>::infinity();

// A free swing: no Earth, no drag, flat unless told.
sim::Config Free() {
    sim::Config c;
    c.Earth = false;
    c.DecayTime_s = Inf;
    c.MinorAxis_mm = 0.0;
    c.Seed = 5;
    return c;
}

double MinorNow_mm(const sim::Pendulum& p) {
    return p.EllipseOf(p.Now()).B * 1000.0;
}
double AmplitudeNow_mm(const sim::Pendulum& p) {
    return p.EllipseOf(p.Now()).A * 1000.0;
}

// A flat swing opens at -dTT (omega/2) a sin 2(theta - axis): the sign and size for swings on either
// side of the long axis, both signs of dTT, and axes in every quadrant.
TEST(SimSuspension, AFlatSwingOpensAtTheAnisotropyLaw) {
    struct Case {
        double DTT, Axis, Angle;
    };
    for (const Case& k : {Case{1e-4, 0.0, 30.0}, Case{1e-4, 0.0, -30.0}, Case{1e-4, 120.0, 165.0},
                          Case{-1e-4, 32.0, 10.0}, Case{2e-4, -70.0, -60.0}, Case{1e-4, 45.0, 45.0}}) {
        SCOPED_TRACE(testing::Message() << "dT/T " << k.DTT << " axis " << k.Axis << " angle " << k.Angle);
        sim::Config c = Free();
        c.Anisotropy = k.DTT;
        c.AnisotropyAxis_deg = k.Axis;
        c.StartAngle_deg = k.Angle;
        sim::Pendulum p(c);
        const double t = 600.0;
        p.AdvanceTo(t);
        const double expected =
            physics::AnisotropyMinorGrowth_mmPerHour(k.DTT, c.Amplitude_mm, c.Period_s, k.Angle, k.Axis) * t /
            3600.0;
        // The osculating ellipse wobbles by about dT/T a within a swing: 0.02 mm here.
        EXPECT_NEAR(MinorNow_mm(p), expected, 0.03 + 0.02 * std::fabs(expected));
        if (std::fabs(expected) > 1.0) {
            EXPECT_EQ(MinorNow_mm(p) > 0, expected > 0);
        }
    }
}

// On the turning Earth the swing's direction sweeps past the axis: the minor axis is the law integrated
// along the direction the swing really has, hour after hour.
TEST(SimSuspension, OnTheEarthTheMinorAxisFollowsTheLawAlongTheTurningSwing) {
    sim::Config c = Free();
    c.Earth = true;
    c.Anisotropy = 1e-5;
    c.AnisotropyAxis_deg = 32.0;
    c.StartAngle_deg = 30.0;
    sim::Pendulum p(c);
    double predicted = 0.0, lastT = 0.0, lo = 0.0, hi = 0.0;
    for (int hour = 1; hour <= 6; ++hour) {
        p.AdvanceTo(hour * 3600.0);
        // Far ends give the swing's direction; the law is summed over the intervals between them.
        for (const auto& f : p.FarEnds()) {
            if (f.T <= lastT)
                continue;
            const double theta = f.Axis * 180.0 / Pi;
            predicted += physics::AnisotropyMinorGrowth_mmPerHour(c.Anisotropy, c.Amplitude_mm, c.Period_s,
                                                                  theta, c.AnisotropyAxis_deg) *
                         (f.T - lastT) / 3600.0;
            lastT = f.T;
        }
        const double b = MinorNow_mm(p);
        lo = std::min(lo, b);
        hi = std::max(hi, b);
        EXPECT_NEAR(b, predicted, 0.05 + 0.03 * std::fabs(predicted)) << "hour " << hour;
    }
    // The swing starts just clockwise of the long axis and the Earth turns it further clockwise: it
    // opens counter-clockwise, by millimetres.
    EXPECT_GT(hi, 3.0);
    std::printf("uneven suspension 1e-5, axis 32, start 30: minor axis %+.2f..%+.2f mm in 6 h\n", lo, hi);
}

// The swing's turn with an uneven suspension: the Earth's, Airy's for the minor axis it has opened to,
// and the anisotropy's own dT/T omega (b/a) cos 2(theta - axis), hour by hour over half a day.
TEST(SimSuspension, TheTurnIsTheEarthsPlusAirysPlusTheAnisotropysOwn) {
    sim::Config c = Free();
    c.Earth = true;
    c.Anisotropy = 1e-5;
    c.AnisotropyAxis_deg = 32.0;
    c.StartAngle_deg = 80.0;
    sim::Pendulum p(c);
    const double length = physics::LengthFromPeriod_m(c.Period_s);
    double lo = 0.0, hi = 0.0, sumRate = 0.0, worst = 0.0, worstAiryOnly = 0.0;
    for (int hour = 1; hour <= 12; ++hour) {
        double predicted = 0.0, airyOnly = 0.0;
        int n = 0;
        for (double t = (hour - 1) * 3600.0 + c.Period_s; t <= hour * 3600.0; t += c.Period_s, ++n) {
            p.AdvanceTo(t);
            const sim::Ellipse e = p.EllipseOf(p.Now());
            const double a = e.A * 1000.0, b = e.B * 1000.0;
            const double theta = p.FarEnds().back().Axis * 180.0 / Pi;
            airyOnly +=
                sim::FoucaultRate_degPerHour(c) + physics::AiryRate_degPerHour(a, b, length, c.Period_s);
            predicted += physics::AnisotropyRate_degPerHour(c.Anisotropy, a, b, c.Period_s, theta,
                                                            c.AnisotropyAxis_deg);
            lo = std::min(lo, b);
            hi = std::max(hi, b);
        }
        predicted = (predicted + airyOnly) / n;
        airyOnly /= n;
        const double measured = p.TurnRate_degPerHour(p.Time_s(), 3600.0);
        sumRate += measured;
        worst = std::max(worst, std::fabs(measured - predicted));
        worstAiryOnly = std::max(worstAiryOnly, std::fabs(measured - airyOnly));
    }
    std::printf("uneven suspension 1e-5, axis 32, start 80, 12 h at 52 deg: minor axis %+.2f..%+.2f mm, "
                "mean turn %.3f deg/h (Earth %.3f); worst hour off the three terms %.4f deg/h, off Earth "
                "and Airy alone %.4f\n",
                lo, hi, sumRate / 12.0, sim::FoucaultRate_degPerHour(c), worst, worstAiryOnly);
    EXPECT_LT(worst, 0.01);
    EXPECT_GT(worstAiryOnly, 2.0 * worst);
}

// The decay laws: exponential with the e-folding time for linear drag, 1 / (1 + t / tau) for quadratic.
TEST(SimSuspension, DragDecaysTheAmplitudeByItsLaw) {
    struct Case {
        sim::DragKind Drag;
        double Tau;
    };
    for (const Case& k : {Case{sim::DragKind::Linear, 1800.0}, Case{sim::DragKind::Linear, 7200.0},
                          Case{sim::DragKind::Quadratic, 1800.0}}) {
        SCOPED_TRACE(testing::Message() << "tau " << k.Tau);
        sim::Config c = Free();
        c.Drag = k.Drag;
        c.DecayTime_s = k.Tau;
        sim::Pendulum p(c);
        for (const double t : {0.5 * k.Tau, k.Tau, 2.0 * k.Tau}) {
            p.AdvanceTo(t);
            const double a = AmplitudeNow_mm(p);
            const double exponential = c.Amplitude_mm * std::exp(-t / k.Tau);
            const double quadratic = physics::QuadraticDecayAmplitude(c.Amplitude_mm, t, k.Tau);
            const double expected = k.Drag == sim::DragKind::Linear ? exponential : quadratic;
            EXPECT_NEAR(a, expected, 0.01 * expected) << "t " << t;
            // Told apart: at twice tau the two laws differ by a factor of 2.5.
            if (t == 2.0 * k.Tau) {
                EXPECT_GT(std::fabs(exponential - quadratic), 20.0 * std::fabs(a - expected));
            }
        }
    }
}

// The centre drive's push is along the motion at the nearest point: it adds to the amplitude and leaves
// the minor axis alone, so drag closes the minor axis (e-folding the decay time under linear drag, twice
// it under quadratic) while the drive holds the amplitude, whatever drift the ideal drive would follow.
TEST(SimSuspension, TheCentreDriveLeavesTheMinorAxisToDrag) {
    struct Case {
        sim::DriveKind Drive;
        sim::DragKind Drag;
    };
    for (const Case k : {Case{sim::DriveKind::Ideal, sim::DragKind::Linear},
                         Case{sim::DriveKind::Centre, sim::DragKind::Linear},
                         Case{sim::DriveKind::Centre, sim::DragKind::Quadratic}}) {
        SCOPED_TRACE(testing::Message()
                     << "drive " << static_cast<int>(k.Drive) << " drag " << static_cast<int>(k.Drag));
        sim::Config c;
        c.Earth = false;
        c.MinorAxis_mm = 4.0;
        c.MinorDrift_mmPerHour = 6.0;
        c.Drive = k.Drive;
        c.Drag = k.Drag;
        c.Seed = 3;
        sim::PendulumModel m(c);
        for (int i = 0; i < 36000; ++i) {
            m.ApplyCommand({cmd::EnableDrive, PendulumParameters{}});
            m.Step(sim::ReportInterval_s);
            m.BuildReport();
        }
        const double hours = m.Time_s() / 3600.0;
        EXPECT_NEAR(m.Amplitude_mm(), 230.0, 2.0);
        if (k.Drive == sim::DriveKind::Ideal) {
            EXPECT_NEAR(m.MinorAxis_mm(), 4.0 + 6.0 * hours, 0.2);
        } else {
            const double relax = physics::MinorRelaxTime_s(c.DecayTime_s, k.Drag == sim::DragKind::Quadratic);
            EXPECT_NEAR(m.MinorAxis_mm(), 4.0 * std::exp(-hours * 3600.0 / relax), 0.1);
        }
    }
}

// The drive's own turn, against the simulator's truth: half a day at 52 degrees from a flat swing, the
// true turn (a least-squares line through the swing's direction at every report, so that where the
// samples fall in a swing cannot tilt it) less the Earth's and less the Airy turn of the true ellipse.
// Neither drive turns the plane beyond Airy under either drag: the first-order laws hold to 1e-4 deg/h
// on a 230 mm swing, far below the (a/L)^2 share of the rate that a finite swing was once feared to add.
TEST(SimSuspension, TheCentreDriveAddsNoTurnBeyondAiry) {
    struct Case {
        sim::DragKind Drag;
        double Own[2]; // ideal, centre: deg/h beyond the Earth and Airy
    };
    Case cases[] = {{sim::DragKind::Linear, {}}, {sim::DragKind::Quadratic, {}}};
    for (Case& k : cases)
        for (const sim::DriveKind drive : {sim::DriveKind::Ideal, sim::DriveKind::Centre}) {
            sim::Config c;
            c.Latitude_deg = 52.0;
            c.Drive = drive;
            c.Drag = k.Drag;
            c.MinorAxis_mm = 0.0;
            c.Seed = 9;
            sim::PendulumModel m(c);
            double unwrapped = m.TrueAngle_deg(), sumA = 0.0, sumB = 0.0;
            // Centred sums of the line's fit: time in hours from the settled start, angle in degrees.
            double n = 0, st = 0, sy = 0, stt = 0, sty = 0;
            constexpr int Hours = 12, Settle = 36000; // the first hour lets the drive settle
            for (int i = 0; i < Hours * 36000; ++i) {
                m.ApplyCommand({cmd::EnableDrive, PendulumParameters{}});
                m.Step(sim::ReportInterval_s);
                m.BuildReport();
                unwrapped += std::remainder(m.TrueAngle_deg() - unwrapped, 360.0);
                if (i < Settle)
                    continue;
                const double t = (i - Settle) / 36000.0, y = unwrapped;
                n += 1;
                st += t;
                sy += y;
                stt += t * t;
                sty += t * y;
                if (i % 80 == 0) {
                    sumA += m.Amplitude_mm();
                    sumB += m.MinorAxis_mm();
                }
            }
            const double turn = (n * sty - st * sy) / (n * stt - st * st);
            const int means = (Hours * 36000 - Settle + 79) / 80;
            const double airy = sim::AiryRate_degPerHour(c, sumA / means, sumB / means);
            const double own = turn - m.FoucaultRate_degPerHour() - airy;
            k.Own[drive == sim::DriveKind::Centre] = own;
            std::printf(
                "%s drag, %s drive: turn %.5f deg/h, Earth %.5f, Airy %+.5f (b %+.4f mm), left %+.6f\n",
                k.Drag == sim::DragKind::Linear ? "linear" : "quadratic",
                drive == sim::DriveKind::Ideal ? "ideal" : "centre", turn, m.FoucaultRate_degPerHour(), airy,
                sumB / means, own);
            EXPECT_LT(std::fabs(own), 1e-4);
        }
    for (const Case& k : cases)
        EXPECT_NEAR(k.Own[1], k.Own[0], 1e-4);
}

// Let go from rest in the hall, the bob still has the Earth's turn under it: the first minor axis is
// omega_z a / omega, counter-clockwise in the north and clockwise in the south.
TEST(SimSuspension, AReleaseFromRestGetsItsMinorAxisFromTheEarth) {
    for (const double latitude : {52.0, -33.9}) {
        sim::Config c;
        c.ReleaseAtRest = true;
        c.Latitude_deg = latitude;
        c.Speedup = 100.0;
        c.MinorAxis_mm = 0.0;
        const double omegaZ = physics::EarthRate_radPerS * c.Speedup * std::sin(latitude * Pi / 180.0);
        const double expected = omegaZ * c.Amplitude_mm / (2.0 * Pi / c.Period_s);
        EXPECT_NEAR(sim::StartMinorAxis_mm(c), expected, 1e-12);
        sim::PendulumModel m(c);
        m.Step(2.0); // a quarter period: the first centre pass
        EXPECT_NEAR(m.MinorAxis_mm(), expected, 0.02 * std::fabs(expected)) << latitude;
        EXPECT_EQ(m.MinorAxis_mm() > 0, latitude > 0);
        EXPECT_GT(std::fabs(expected), 1.0); // 1.68 and -1.19 mm at a hundredfold Earth
    }
}

double Ratio(int plus, int minus) {
    return double(plus - minus) / double(plus + minus);
}

// The Hall pairs read u + K3 u^3 with u = own position + Kx * the other's (position in units of the
// sensors' scale): checked against the true position on every report of a few swings.
TEST(SimSuspension, HallSensorsReadTheirCubicAndCrosstalkTerms) {
    struct Case {
        double K3, Kx;
    };
    for (const Case& k : {Case{0.5, 0.0}, Case{0.0, 0.1}, Case{-0.3, 0.05}}) {
        SCOPED_TRACE(testing::Message() << "K3 " << k.K3 << " Kx " << k.Kx);
        sim::Config c;
        c.HallNoise = 0.0;
        c.HallNonlinearity = k.K3;
        c.HallCrosstalk = k.Kx;
        c.StartAngle_deg = 60.0;
        c.MinorAxis_mm = 40.0;
        sim::PendulumModel m(c);
        double worstModel = 0.0, worstLinear = 0.0;
        for (int i = 0; i < 400; ++i) {
            m.ApplyCommand({cmd::EnableDrive, PendulumParameters{}});
            m.Step(sim::ReportInterval_s);
            const Report r = m.BuildReport();
            const double ns = m.TruePosNS_mm() / sim::HallScale_mm, ew = m.TruePosEW_mm() / sim::HallScale_mm;
            auto response = [&](double own, double other) {
                const double u = own + k.Kx * other;
                return u + k.K3 * u * u * u;
            };
            const double readNS = Ratio(r.AdcHallNorth, r.AdcHallSouth);
            const double readEW = Ratio(r.AdcHallEast, r.AdcHallWest);
            worstModel = std::max(
                {worstModel, std::fabs(readNS - response(ns, ew)), std::fabs(readEW - response(ew, ns))});
            worstLinear = std::max({worstLinear, std::fabs(readNS - ns), std::fabs(readEW - ew)});
        }
        // Byte rounding of readings near 85 leaves a few thousandths.
        EXPECT_LT(worstModel, 0.008);
        EXPECT_GT(worstLinear, 2.0 * worstModel + 0.008);
        std::printf("K3 %g Kx %g: worst reading error %.4f (linear %.4f)\n", k.K3, k.Kx, worstModel,
                    worstLinear);
    }
}

} // namespace
